/*
 * Builds the dialog that changes the unit's clock and keeps its controls in step with it. Each
 * control that changes the clock wraps its change in apply, which makes it, redraws the controls
 * and then calls the owner's callback. The dialog keeps no copy of the clock's state: showState
 * reads it back from the clock. Between changes a host timer refreshes the time label alone.
 */
#include "frontend/window/ClockDialog.h"

#include "host/EventHost.h"
#include "host/LocalClock.h"

#include <QButtonGroup>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv5 {

namespace {

constexpr int kTickMs = 250;
const QString kFormat = QStringLiteral("d. M. yyyy H:mm:ss");

} // namespace

ClockDialog::ClockDialog(EventHost& host, UserClock& clock, std::function<void()> changed, QWidget* parent)
    : QDialog(parent), m_host(host), m_clock(clock), m_changed(std::move(changed)), m_now(new QLabel(this)),
      m_edit(new QDateTimeEdit(this)), m_set(new QPushButton(QStringLiteral("Nastavit"), this)),
      m_pause(new QPushButton(this)), m_step(new QPushButton(QStringLiteral("Krok +1 min"), this)),
      m_real(new QPushButton(QStringLiteral("Skutečný čas"), this)), m_tick(host.createTimer())
{
    setObjectName(QStringLiteral("ClockDialog"));
    setWindowTitle(QStringLiteral("Čas jednotky"));
    m_now->setObjectName(QStringLiteral("clockNow"));
    m_edit->setObjectName(QStringLiteral("clockEdit"));
    m_edit->setDisplayFormat(kFormat);
    // Filled once, when the dialog is built. The tick leaves this field alone, as it would
    // otherwise overwrite a time the user is typing.
    m_edit->setDateTime(host.localDateTime());
    m_set->setObjectName(QStringLiteral("clockSet"));
    m_pause->setObjectName(QStringLiteral("clockPause"));
    m_step->setObjectName(QStringLiteral("clockStep"));
    m_real->setObjectName(QStringLiteral("clockReal"));
    m_step->setToolTip(QStringLiteral("Posune hodiny jednotky o jednu minutu."));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Hodiny jednotky:"), m_now);
    auto* setRow = new QHBoxLayout;
    setRow->addWidget(m_edit, 1);
    setRow->addWidget(m_set);
    auto* setLabel = new QLabel(QStringLiteral("&Nastavit na:"), this);
    setLabel->setBuddy(m_edit);
    form->addRow(setLabel, setRow);

    auto* rates = new QButtonGroup(this);
    auto* rateRow = new QHBoxLayout;
    // m_rates runs parallel to UserClock::kRates: slot i holds the button of rate i, and
    // rateButton and showState rely on the same order.
    for (std::size_t i = 0; i < m_rates.size(); ++i) {
        const int rate = UserClock::kRates[i];
        auto* button = new QRadioButton(QStringLiteral("×%1").arg(rate), this);
        button->setObjectName(QStringLiteral("clockRate%1").arg(rate));
        button->setAccessibleName(QStringLiteral("Rychlost ×%1").arg(rate));
        // The rate itself is the button's id, so idClicked below hands it straight to setRate: the
        // button ×60 has id 60.
        rates->addButton(button, rate);
        rateRow->addWidget(button);
        m_rates.at(i) = button;
    }
    form->addRow(QStringLiteral("Rychlost:"), rateRow);

    auto* actions = new QHBoxLayout;
    actions->addWidget(m_pause);
    actions->addWidget(m_step);
    actions->addWidget(m_real);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(actions);
    layout->addWidget(close);

    connect(close, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(m_set, &QPushButton::clicked, this, [this] {
        apply([this] {
            const QDateTime at = m_edit->dateTime();
            m_clock.setTime(EpochMsOfLocal(at.date(), at.time()));
        });
    });
    connect(m_pause, &QPushButton::clicked, this,
            [this] { apply([this] { m_clock.setPaused(!m_clock.isPaused()); }); });
    connect(m_step, &QPushButton::clicked, this, [this] { apply([this] { m_clock.advance(); }); });
    connect(m_real, &QPushButton::clicked, this, [this] { apply([this] { m_clock.reset(); }); });
    // idClicked comes from a user's click only, not from setChecked, so showState can check a
    // button without setting the rate again.
    connect(rates, &QButtonGroup::idClicked, this,
            [this](int rate) { apply([this, rate] { m_clock.setRate(rate); }); });

    // Without a timer the dialog still works, but the label then moves only when showState runs.
    if (m_tick) {
        m_tick->setInterval(kTickMs);
        m_tick->setHandler([this] { m_now->setText(m_host.localDateTime().toString(kFormat)); });
        m_tick->setEnabled(true);
    }
    // Must come after the loop that fills m_rates, whose pointers it uses. It also gives the pause
    // button its first text.
    showState();
}

ClockDialog::~ClockDialog() = default;

QRadioButton& ClockDialog::rateButton(int rate)
{
    for (std::size_t i = 0; i < m_rates.size(); ++i)
        if (UserClock::kRates[i] == rate)
            return *m_rates.at(i);
    // A rate that is not in the table gives the first button.
    return *m_rates.front();
}

QString ClockDialog::CaptionSuffix(const UserClock& clock)
{
    const QString state = clock.stateText();
    return state.isEmpty() ? state : QStringLiteral(" – ") + state;
}

// The callback runs last, so it finds the clock already changed and the controls showing it. An
// empty callback is allowed.
void ClockDialog::apply(const std::function<void()>& change)
{
    change();
    showState();
    if (m_changed)
        m_changed();
}

void ClockDialog::showState()
{
    m_now->setText(m_host.localDateTime().toString(kFormat));
    m_pause->setText(m_clock.isPaused() ? QStringLiteral("Pokračovat") : QStringLiteral("Pozastavit"));
    // The group is exclusive, so unchecking its checked button has no effect. Going from ×1 to
    // ×60, the false for ×1 is ignored, and ×1 goes out when ×60 is checked.
    for (std::size_t i = 0; i < m_rates.size(); ++i)
        m_rates.at(i)->setChecked(UserClock::kRates[i] == m_clock.rate());
    m_real->setEnabled(!m_clock.isBase());
}

} // namespace kv5
