// `kv5 serve`'s command line as a user meets it: its help, its usage
// errors and a busy address, each with its exit status.
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// What one run of the tool left behind. The status stays -1 when the process did not end by itself
// in time, which matches neither the 0 nor the 2 the tests expect, so such a run fails the status
// check.
struct Outcome {
    int status = -1;
    QString out, err;
};

Outcome Kv5Serve(const QStringList& arguments)
{
    QProcess p;
    // The arguments go over as a list with no shell between, so a value such as "nonsense" needs
    // no quoting. KV5_TOOL has to be a string literal, as the macro pastes it into a UTF-16 one.
    p.start(QStringLiteral(KV5_TOOL), QStringList{QStringLiteral("serve")} + arguments);
    Outcome r;
    // A command line that serve accepted by mistake would leave a server running, so the wait is
    // bounded at ten seconds. After the kill a second wait reaps the process before QProcess is
    // destroyed.
    if (!p.waitForFinished(10'000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // An exit code means something after a normal exit alone; a crash is reported as -1.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

TEST(ServeCommand, EveryHelpOptionPrintsTheHelpInTheToolsWordsAndEndsWithZero)
{
    for (const char* option : {"--help", "-h", "--help-all"}) {
        const Outcome r = Kv5Serve({QLatin1String(option)});
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_TRUE(r.out.startsWith(QLatin1String("Usage: kv5 serve [options]\n")))
            << option << ": " << r.out.left(80).toStdString();
        EXPECT_FALSE(r.out.contains(QLatin1String("Displays"))) << "Qt's own option texts";
        EXPECT_TRUE(r.out.contains(QLatin1String("Exit status: 0"))) << option;
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        // Every option the help names is one the command takes.
        static const QRegularExpression named(QStringLiteral("^  (?:-h, )?(--[a-z-]+)"),
                                              QRegularExpression::MultilineOption);
        // The pattern takes the long name at the start of an indented line: "  -h, --help" gives
        // "--help". The help options are skipped below because they end with 0 and take no value.
        for (auto it = named.globalMatch(r.out); it.hasNext();) {
            const QString name = it.next().captured(1);
            if (name.startsWith(QLatin1String("--help")))
                continue;
            // The option is given last with nothing after it, so the command must recognise the
            // name before it can complain of the missing value.
            const Outcome bad = Kv5Serve({name});
            EXPECT_EQ(bad.status, 2) << name.toStdString();
            EXPECT_TRUE(bad.err.startsWith(QStringLiteral("kv5 serve: %1 needs a value\n").arg(name)))
                << bad.err.toStdString();
        }
    }
}

TEST(ServeCommand, UsageErrorsAndABusyAddressAreOnePlainLineWithStatusTwo)
{
    QTcpServer busy;
    // Port 0 lets the system choose a free port. The listener lives to the end of the test, so the
    // address stays taken while the last case runs.
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, 0));
    const QString taken = QStringLiteral("127.0.0.1:%1").arg(busy.serverPort());
    struct Case {
        QStringList arguments;
        QString err;
    };
    // Each expected text is the whole of standard error, line end included, so an extra line fails
    // too. The busy address gets no hint to try the help, as its command line was well formed.
    const Case cases[] = {
        {{QStringLiteral("--listen"), QStringLiteral("nonsense")},
         QStringLiteral("kv5 serve: --listen: \"nonsense\" is not HOST:PORT\nTry \"kv5 serve --help\".\n")},
        {{QStringLiteral("--max-connections"), QStringLiteral("0")},
         QStringLiteral(
             "kv5 serve: --max-connections: \"0\" is not a number from 1 to 100000\nTry \"kv5 serve --help\".\n")},
        {{QStringLiteral("--max-sessions-per-client"), QStringLiteral("x")},
         QStringLiteral("kv5 serve: --max-sessions-per-client: \"x\" is not a number from 1 to 100000\nTry \"kv5 serve "
                        "--help\".\n")},
        {{QStringLiteral("extra")},
         QStringLiteral("kv5 serve: unexpected argument \"extra\"\nTry \"kv5 serve --help\".\n")},
        {{QStringLiteral("--listen"), taken}, QStringLiteral("kv5 serve: %1 is already in use\n").arg(taken)},
    };
    for (const Case& c : cases) {
        const Outcome r = Kv5Serve(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

} // namespace
