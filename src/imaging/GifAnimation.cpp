#include "imaging/GifAnimation.h"

#include "os/FileSystem.h"

#include <QDir>
#include <QFile>

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

// Frames are pictures of one size, each enlarged by a whole factor without
// smoothing, shown from a moment in milliseconds on any clock that only goes
// forward; the colours come from one global table, with one more entry for
// the transparent colour. The file is written as every output is
// (os/FileSystem.h, OutputStream): a regular file is replaced whole when the
// animation is finished, a temporary file beside it taking the frames as
// they come; a FIFO or a character device is written into as it is (so
// /dev/null or a pipe takes the frames); anything else is refused.
//
// How the frames are written. Each frame's delay is known only when the next
// picture comes (or the end), and GIF puts the delay before the picture, so
// one picture is always pending: written when the next one arrives, with the
// difference of the two moments in hundredths. Moments are rounded to the
// nearest hundredth from the start, never the delays themselves, so the
// rounding errors do not add up: frame k starts within 5 ms of its moment.
//
// A frame stores the bounding rectangle of the pixels that differ from what
// the animation shows so far (every frame is left in place, so they compose).
// Inside it, the unchanged pixels may be given the transparent index: that
// turns an old glyph that stays into runs of one code, but breaks up runs of
// the gap colour that happened to be there already. Which packs smaller
// depends on the picture, so both are compressed at scale 1 into a byte
// counter and the smaller one is written.
//
// A delay holds at most 65535 hundredths; a longer one is made up of frames
// of one transparent pixel that change nothing.
//
// Threads. Compressing a frame costs far more than the run that shows it, so
// frames are compressed by threads of their own, several at once, while the
// caller goes on: each job carries the picture before and the picture after,
// so it needs nothing of the others, and each thread has a GIF stream of its
// own whose output is taken frame by frame (giflib begins every image with a
// fresh code table, so a frame's bytes are the same in any stream). The
// bytes go into the file in the frames' order. A write that fails stops the
// rest; the caller hears of it at its next call.

namespace kv5 {

namespace {

constexpr int kMaxDelay = 65535;
// Each pixel at most 8 x 8 (a row's pixels are stored 8 bytes at a time).
constexpr int kMaxScale = 8;
constexpr std::int64_t kMsPerDelayUnit = 10;

// A picture as 32-bit RGB with opaque pixels, so that pictures compare by their colours.
QImage Normalized(const QImage& image)
{
    return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

// The bounding rectangle of the pixels where `a` and `b` differ (both RGB32,
// one size); empty when they are equal.
QRect ChangedRect(const QImage& a, const QImage& b)
{
    const int width = a.width();
    int top = -1, bottom = -1, left = width, right = -1;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        if (std::memcmp(pa, pb, static_cast<std::size_t>(width) * sizeof(QRgb)) == 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        int x = 0;
        while (pa[x] == pb[x])
            ++x;
        left = std::min(left, x);
        x = width - 1;
        while (pa[x] == pb[x])
            --x;
        right = std::max(right, x);
    }
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Copies the pixels of `rect` from `from` into `into` (both RGB32, one size).
void CopyRect(QImage& into, const QImage& from, const QRect& rect)
{
    const std::size_t bytes = static_cast<std::size_t>(rect.width()) * sizeof(QRgb);
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        std::memcpy(reinterpret_cast<QRgb*>(into.scanLine(y)) + rect.left(),
                    reinterpret_cast<const QRgb*>(from.constScanLine(y)) + rect.left(), bytes);
}

// Colour to palette index: the palette's own colours exactly, any other the
// nearest one. A small table of the colours met so far answers most pixels
// with one comparison.
class ColourIndex {
public:
    explicit ColourIndex(const QList<QRgb>& palette)
    {
        for (QRgb c : palette)
            m_palette.push_back(c | 0xFF000000u);
    }

    std::uint8_t operator()(QRgb colour)
    {
        colour |= 0xFF000000u;
        Slot& slot = m_seen[(colour ^ (colour >> 7) ^ (colour >> 15)) % kSlots];
        if (slot.colour != colour)
            slot = {colour, Find(colour)};
        return slot.index;
    }

private:
    static constexpr std::size_t kSlots = 64;
    struct Slot {
        QRgb colour = 0; // never an opaque colour: an empty slot
        std::uint8_t index = 0;
    };

    std::uint8_t Find(QRgb colour) const
    {
        std::uint8_t best = 0;
        int bestDistance = -1;
        for (std::size_t i = 0; i < m_palette.size(); ++i) {
            const int dr = qRed(m_palette[i]) - qRed(colour);
            const int dg = qGreen(m_palette[i]) - qGreen(colour);
            const int db = qBlue(m_palette[i]) - qBlue(colour);
            const int distance = dr * dr + dg * dg + db * db;
            if (bestDistance < 0 || distance < bestDistance) {
                bestDistance = distance;
                best = static_cast<std::uint8_t>(i);
            }
        }
        return best;
    }

    std::vector<QRgb> m_palette;
    std::array<Slot, kSlots> m_seen{};
};

// The palette indices of a rectangle, one byte a pixel, row after row.
struct IndexedRect {
    QRect rect;
    std::vector<GifPixelType> pixels;
};

int CountBytes(GifFileType* gif, const GifByteType*, int count)
{
    *static_cast<std::int64_t*>(gif->UserData) += count;
    return count;
}

// The image descriptor and every `rowStep`-th row of `r`, each pixel
// `scale` x `scale`, with the top-left corner at `at`.
bool PutImage(GifFileType* gif, const IndexedRect& r, int scale, QPoint at, int rowStep = 1)
{
    const int width = r.rect.width() * scale;
    const int rows = (r.rect.height() + rowStep - 1) / rowStep;
    if (EGifPutImageDesc(gif, at.x(), at.y(), width, rows * scale, false, nullptr) == GIF_ERROR)
        return false;
    // Each pixel is stored as 8 copies of its index, `scale` apart (at most
    // 8), so the line takes one fixed-size store per pixel; hence the slack.
    std::vector<GifPixelType> line(static_cast<std::size_t>(width) + 8);
    for (int y = 0; y < r.rect.height(); y += rowStep) {
        const GifPixelType* row = r.pixels.data() + static_cast<std::size_t>(y) * r.rect.width();
        GifPixelType* out = line.data();
        for (int x = 0; x < r.rect.width(); ++x, out += scale) {
            const std::uint64_t copies = row[x] * 0x0101010101010101ull;
            std::memcpy(out, &copies, sizeof copies);
        }
        for (int repeat = 0; repeat < scale; ++repeat)
            if (EGifPutLine(gif, line.data(), width) == GIF_ERROR)
                return false;
    }
    return true;
}

// One frame's bytes as giflib makes them: its graphic control extension and
// its image (or images, for a delay longer than one holds).
class FrameEncoder {
public:
    FrameEncoder(QSize size, int scale, const QList<QRgb>& palette, const ColorMapObject* colours)
        : m_size(size), m_scale(scale), m_transparent(static_cast<int>(palette.size())), m_index(palette),
          m_colours(GifMakeMapObject(colours->ColorCount, colours->Colors))
    {}
    ~FrameEncoder()
    {
        for (GifFileType* gif : {m_gif, m_probe})
            if (gif)
                EGifCloseFile(gif, nullptr);
        if (m_colours)
            GifFreeMapObject(m_colours);
    }
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;

    // The two streams: the frames' and the one that measures codings.
    bool open()
    {
        int error = 0;
        m_gif = EGifOpen(this, Output, &error);
        m_probe = EGifOpen(&m_probeBytes, CountBytes, &error);
        if (!m_gif || !m_probe || !m_colours)
            return false;
        EGifSetGifVersion(m_gif, true);
        return EGifPutScreenDesc(m_gif, m_size.width() * m_scale, m_size.height() * m_scale, m_colours->BitsPerPixel, 0,
                                 m_colours)
                   != GIF_ERROR
               && EGifPutScreenDesc(m_probe, m_size.width(), m_size.height(), m_colours->BitsPerPixel, 0, m_colours)
                      != GIF_ERROR;
    }

    // `image` shown for `delay` hundredths over `before` (null: nothing
    // shown yet), both the pictures of the area at `origin` (outside it
    // nothing changes): its bytes, or false with giflib's reason.
    bool encode(const QImage& before, const QImage& image, QPoint origin, std::int64_t delay, QByteArray& bytes,
                QString& problem)
    {
        m_buffer.clear();
        QImage shown = before;
        do {
            const int part = static_cast<int>(std::min<std::int64_t>(delay, kMaxDelay));
            if (!putFrame(shown, image, origin, part)) {
                problem = QString::fromUtf8(GifErrorString(m_gif->Error));
                return false;
            }
            shown = image;
            delay -= part;
        } while (delay > 0);
        bytes = std::exchange(m_buffer, QByteArray()); // not shared with the next frame's buffer
        return true;
    }

private:
    static int Output(GifFileType* gif, const GifByteType* bytes, int count)
    {
        static_cast<FrameEncoder*>(gif->UserData)->m_buffer.append(reinterpret_cast<const char*>(bytes), count);
        return count;
    }

    // The palette indices of `rect` in `image`; in `sparse` (unless null)
    // the same with the pixels that `shown` has already as the transparent
    // index. Returns how many pixels those are.
    std::int64_t indexed(const QImage& shown, const QImage& image, const QRect& rect, IndexedRect& plain,
                         IndexedRect* sparse)
    {
        const std::size_t size = static_cast<std::size_t>(rect.width()) * rect.height();
        plain = {rect, std::vector<GifPixelType>(size)};
        if (sparse)
            *sparse = {rect, std::vector<GifPixelType>(size)};
        std::int64_t unchanged = 0;
        GifPixelType* out = plain.pixels.data();
        GifPixelType* outSparse = sparse ? sparse->pixels.data() : nullptr;
        // Runs of one colour are the rule on the LCD: the pixel before answers first.
        QRgb last = 0; // never an opaque colour
        GifPixelType lastIndex = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const auto* now = reinterpret_cast<const QRgb*>(image.constScanLine(y)) + rect.left();
            for (int x = 0; x < rect.width(); ++x) {
                if (now[x] != last) {
                    last = now[x];
                    lastIndex = m_index(last);
                }
                out[x] = lastIndex;
            }
            if (outSparse) {
                const auto* was = reinterpret_cast<const QRgb*>(shown.constScanLine(y)) + rect.left();
                for (int x = 0; x < rect.width(); ++x) {
                    const bool same = was[x] == now[x];
                    unchanged += same;
                    outSparse[x] = same ? static_cast<GifPixelType>(m_transparent) : out[x];
                }
                outSparse += rect.width();
            }
            out += rect.width();
        }
        return unchanged;
    }

    // The size of `r` compressed on its own at scale 1, from every fourth
    // row of a tall one: a measure to compare two codings of one rectangle
    // by, at a small part of the cost of writing it.
    std::int64_t packedSize(const IndexedRect& r)
    {
        const std::int64_t before = m_probeBytes;
        PutImage(m_probe, r, 1, QPoint(0, 0), r.rect.height() >= 16 ? 4 : 1);
        return m_probeBytes - before;
    }

    // `image` (the area at `origin`) as the next frame over `shown`, for
    // `delay` hundredths (at most kMaxDelay).
    bool putFrame(const QImage& shown, const QImage& image, QPoint origin, int delay)
    {
        const bool first = shown.isNull();
        const QRect rect = first ? image.rect() : ChangedRect(shown, image);
        IndexedRect pixels;
        bool useTransparency = false;
        QPoint at = origin;
        if (rect.isEmpty()) {
            // Nothing changed: one transparent pixel carries the delay.
            pixels = {QRect(0, 0, 1, 1), {static_cast<GifPixelType>(m_transparent)}};
            useTransparency = true;
            at = QPoint(0, 0);
        } else if (first) {
            indexed(shown, image, rect, pixels, nullptr);
        } else {
            IndexedRect sparse;
            if (indexed(shown, image, rect, pixels, &sparse) > 0 && packedSize(sparse) < packedSize(pixels)) {
                pixels = std::move(sparse);
                useTransparency = true;
            }
        }
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = delay;
        control.TransparentColor = useTransparency ? m_transparent : NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        return EGifPutExtension(m_gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_ERROR
               && PutImage(m_gif, pixels, m_scale, (at + pixels.rect.topLeft()) * m_scale);
    }

    QSize m_size;
    int m_scale;
    int m_transparent; // the transparent colour's index, after the palette
    ColourIndex m_index;
    ColorMapObject* m_colours;
    GifFileType* m_gif = nullptr;
    GifFileType* m_probe = nullptr;
    std::int64_t m_probeBytes = 0;
    QByteArray m_buffer;
};

// How many threads compress frames: the processors but the caller's, 1 to 4.
int EncoderThreads()
{
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(processors - 1, 1, 4);
}

} // namespace

struct GifAnimation::Writer {
    OutputStream output;
    QString fileProblem;        // why the file took no more, once it did not
    int fileErrno = 0;          // and the system's error code for it
    QString name;               // the path as messages show it
    GifFileType* gif = nullptr; // the file's header and trailer
    ColorMapObject* colours = nullptr;
    QSize size;
    QByteArray buffer; // giflib's output for `gif`
    std::atomic<std::int64_t> written{0};

    // The caller's side: the next picture, waiting for its delay, and the
    // picture that the frames handed over so far show; both owned here and
    // changed in place, where they differ only inside `dirty`.
    QImage pending;
    QImage handedOver;
    QRect dirty;
    std::int64_t startMs = 0;
    std::int64_t pendingMs = 0; // its moment as given
    std::int64_t pendingAt = 0; // in hundredths from the start
    std::int64_t nextJob = 0;

    // The pixels of a rectangle of a picture, in a buffer that goes back to
    // the spares once compressed, so that a frame costs no allocation (an
    // array of its own, not a vector, which would clear it before each copy).
    using Buffer = std::unique_ptr<QRgb[]>;
    struct Area {
        Buffer buffer;
        int width = 0;
        int height = 0;
        QImage view() const
        {
            return buffer ? QImage(reinterpret_cast<const uchar*>(buffer.get()), width, height,
                                   width * static_cast<int>(sizeof(QRgb)), QImage::Format_RGB32)
                          : QImage();
        }
    };
    struct Job {
        std::int64_t number;
        QPoint origin; // where the area of `before` and `image` lies
        Area before;
        Area image;
        std::int64_t delay; // hundredths
        std::int64_t atMs;  // the picture's moment as given
    };
    struct Done {
        bool encoded;
        QByteArray bytes;
        QString problem;
        std::int64_t atMs;
    };
    static constexpr std::size_t kMaxWaiting = 64;
    std::vector<std::unique_ptr<FrameEncoder>> encoders;
    std::vector<std::thread> threads;
    std::mutex mutex;                   // guards the jobs, `closing` and the failure's text
    std::condition_variable jobWaiting; // for the threads
    std::condition_variable roomMade;   // for a caller with many jobs waiting
    std::deque<Job> jobs;
    std::mutex sparing;         // guards `spares` alone, so the caller does not wait for the jobs' lock
    std::vector<Buffer> spares; // buffers of Areas compressed
    bool closing = false;
    std::mutex writing; // guards `done`, `nextWrite` and the file
    std::map<std::int64_t, Done> done;
    std::int64_t nextWrite = 0;
    std::atomic<bool> failed{false};
    FileError failureText;
    std::int64_t failedAtMs = -1;

    ~Writer()
    {
        stopThreads(true);
        close();
    }

    static int Output(GifFileType* gif, const GifByteType* bytes, int count)
    {
        static_cast<Writer*>(gif->UserData)->buffer.append(reinterpret_cast<const char*>(bytes), count);
        return count;
    }

    void close()
    {
        if (gif)
            EGifCloseFile(gif, nullptr);
        gif = nullptr;
        if (colours)
            GifFreeMapObject(colours);
        colours = nullptr;
    }

    std::int64_t position(std::int64_t atMs) const
    {
        return (std::max(atMs, startMs) - startMs + kMsPerDelayUnit / 2) / kMsPerDelayUnit;
    }

    FileError failure(const QString& what, int errorNumber = 0) const { return {name, what, errorNumber}; }

    // Writes `bytes` whole; false when the file does not take them (the
    // reason is kept).
    bool writeOut(const QByteArray& bytes)
    {
        const auto failure = output.write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                    static_cast<std::size_t>(bytes.size())));
        if (failure) {
            fileProblem = QString::fromLocal8Bit(FailureReason(*failure));
            fileErrno = failure->errnum;
            return false;
        }
        written += bytes.size();
        return true;
    }

    // The reason of a failed giflib call on `gif`: the file's own when a write failed.
    FileError gifFailure() const
    {
        if (!fileProblem.isEmpty())
            return failure(fileProblem, fileErrno);
        return failure(QString::fromUtf8(GifErrorString(gif ? gif->Error : E_GIF_ERR_WRITE_FAILED)));
    }

    void startThreads()
    {
        for (const auto& encoder : encoders)
            threads.emplace_back([this, e = encoder.get()] { run(*e); });
    }

    // A compressing thread: job after job, until the jobs run out at the end.
    void run(FrameEncoder& encoder)
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                jobWaiting.wait(lock, [this] { return closing || !jobs.empty(); });
                if (jobs.empty())
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
                if (jobs.size() + 1 == kMaxWaiting)
                    roomMade.notify_one();
            }
            Done result{false, {}, {}, job.atMs};
            if (!failed)
                result.encoded = encoder.encode(job.before.view(), job.image.view(), job.origin, job.delay,
                                                result.bytes, result.problem);
            giveBack(job.before);
            giveBack(job.image);
            deliver(job.number, std::move(result));
        }
    }

    // The frames go into the file in their order, each as soon as the ones
    // before it are there.
    void deliver(std::int64_t number, Done result)
    {
        std::lock_guard lock(writing);
        done.emplace(number, std::move(result));
        for (auto next = done.find(nextWrite); next != done.end(); next = done.find(nextWrite)) {
            const Done frame = std::move(next->second);
            done.erase(next);
            ++nextWrite;
            if (failed)
                continue;
            if (!frame.encoded)
                fail(failure(frame.problem), frame.atMs);
            else if (!writeOut(frame.bytes))
                fail(failure(fileProblem, fileErrno), frame.atMs);
        }
    }

    void fail(const FileError& reason, std::int64_t atMs)
    {
        std::lock_guard lock(mutex);
        failureText = reason;
        failedAtMs = atMs;
        failed = true;
    }

    // Hands the pending picture over as a frame shown for `delay`
    // hundredths; waits while many wait already. The job carries only the
    // area that changed, so the caller copies no whole picture per frame.
    void handOver(std::int64_t delay)
    {
        Job job{nextJob++, {}, {}, {}, delay, pendingMs};
        if (handedOver.isNull()) {
            job.image = take(pending, pending.rect());
            handedOver = pending.copy();
        } else if (!dirty.isEmpty()) {
            job.origin = dirty.topLeft();
            job.before = take(handedOver, dirty);
            job.image = take(pending, dirty);
            CopyRect(handedOver, pending, dirty);
        } else {
            // Nothing changed: the frame only holds the picture.
            job.before = take(pending, QRect(0, 0, 1, 1));
            job.image = take(pending, QRect(0, 0, 1, 1));
        }
        dirty = QRect();
        {
            std::unique_lock lock(mutex);
            roomMade.wait(lock, [this] { return jobs.size() < kMaxWaiting; });
            jobs.push_back(std::move(job));
        }
        jobWaiting.notify_one();
    }

    // The pixels of `rect` in `picture`, in a spare buffer where there is one.
    Area take(const QImage& picture, const QRect& rect)
    {
        Area area{{}, rect.width(), rect.height()};
        {
            std::lock_guard lock(sparing);
            if (!spares.empty()) {
                area.buffer = std::move(spares.back());
                spares.pop_back();
            }
        }
        // Every buffer holds a whole picture, so that any spare takes any area.
        if (!area.buffer)
            area.buffer =
                std::make_unique_for_overwrite<QRgb[]>(static_cast<std::size_t>(picture.width()) * picture.height());
        QRgb* out = area.buffer.get();
        for (int y = rect.top(); y <= rect.bottom(); ++y, out += rect.width())
            std::memcpy(out, reinterpret_cast<const QRgb*>(picture.constScanLine(y)) + rect.left(),
                        static_cast<std::size_t>(rect.width()) * sizeof(QRgb));
        return area;
    }

    // Keeps the buffer of a compressed Area for the next frames: as many as
    // the jobs that may wait and the ones being compressed need.
    void giveBack(Area& area)
    {
        if (!area.buffer)
            return;
        std::lock_guard lock(sparing);
        if (spares.size() < 2 * (kMaxWaiting + encoders.size()))
            spares.push_back(std::move(area.buffer));
    }

    // Lets the threads finish the frames handed over (or drops those that
    // wait), and waits for them.
    void stopThreads(bool dropWaiting)
    {
        {
            std::lock_guard lock(mutex);
            closing = true;
            if (dropWaiting)
                jobs.clear();
        }
        jobWaiting.notify_all();
        for (std::thread& t : threads)
            t.join();
        threads.clear();
    }

    FileError failureReason()
    {
        std::lock_guard lock(mutex);
        return failureText;
    }
};

GifAnimation::GifAnimation() = default;

GifAnimation::~GifAnimation() { abandon(); }

bool GifAnimation::isOpen() const { return m && m->gif; }

bool GifAnimation::hasFailed() const { return m && m->failed; }

std::int64_t GifAnimation::failedAtMs() const { return m_failedAtMs; }

std::int64_t GifAnimation::bytesWritten() const { return m ? m->written.load() : 0; }

std::optional<FileError> GifAnimation::start(const QString& path, QSize size, int scale, const QList<QRgb>& palette)
{
    abandon();
    m_failedAtMs = -1;
    m = std::make_unique<Writer>();
    m->name = QDir::toNativeSeparators(path);
    if (size.isEmpty() || scale < 1 || scale > kMaxScale || size.width() * scale > 65535
        || size.height() * scale > 65535 || palette.isEmpty() || palette.size() > 255) {
        m.reset();
        return FileError{QDir::toNativeSeparators(path),
                         QStringLiteral("no animation of %1 x %2 pixels at scale %3 in %4 colours")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(scale)
                             .arg(palette.size())};
    }
    m->size = size;
    int bits = 1;
    while ((1 << bits) < palette.size() + 1)
        ++bits;
    std::vector<GifColorType> table(static_cast<std::size_t>(1) << bits, GifColorType{0, 0, 0});
    for (qsizetype i = 0; i < palette.size(); ++i)
        table[static_cast<std::size_t>(i)] = {static_cast<GifByteType>(qRed(palette[i])),
                                              static_cast<GifByteType>(qGreen(palette[i])),
                                              static_cast<GifByteType>(qBlue(palette[i]))};
    m->colours = GifMakeMapObject(static_cast<int>(table.size()), table.data());
    for (int i = 0; i < EncoderThreads(); ++i) {
        m->encoders.push_back(std::make_unique<FrameEncoder>(size, scale, palette, m->colours));
        if (!m->encoders.back()->open()) {
            m.reset();
            return FileError{QDir::toNativeSeparators(path),
                             QString::fromUtf8(GifErrorString(E_GIF_ERR_NOT_ENOUGH_MEM))};
        }
    }

    if (const auto failure = m->output.open(QFile::encodeName(path).toStdString())) {
        FileError reason = FileErrorOf(m->name, *failure);
        m.reset();
        return reason;
    }
    int error = 0;
    m->gif = EGifOpen(m.get(), Writer::Output, &error);
    if (!m->gif) {
        FileError reason = m->failure(QString::fromUtf8(GifErrorString(error)));
        abandon();
        return reason;
    }
    EGifSetGifVersion(m->gif, true);
    // Played in a loop, for ever: the application extension browsers read.
    static const GifByteType kNetscape[] = "NETSCAPE2.0";
    static const GifByteType kLoopForever[] = {1, 0, 0};
    if (EGifPutScreenDesc(m->gif, size.width() * scale, size.height() * scale, bits, 0, m->colours) == GIF_ERROR
        || EGifPutExtensionLeader(m->gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR
        || EGifPutExtensionBlock(m->gif, 11, kNetscape) == GIF_ERROR
        || EGifPutExtensionBlock(m->gif, 3, kLoopForever) == GIF_ERROR || EGifPutExtensionTrailer(m->gif) == GIF_ERROR
        || !m->writeOut(std::exchange(m->buffer, {}))) {
        FileError reason = m->gifFailure();
        abandon();
        return reason;
    }
    m->startThreads();
    return std::nullopt;
}

std::optional<FileError> GifAnimation::addFrame(const QImage& image, std::int64_t atMs)
{
    if (!isOpen())
        return FileError{{}, QStringLiteral("no animation is being written")};
    if (m->failed)
        return failed();
    const QImage frame = Normalized(image);
    if (frame.size() != m->size) {
        FileError reason = m->failure(QStringLiteral("a frame of %1 x %2 pixels in an animation of %3 x %4")
                                          .arg(frame.width())
                                          .arg(frame.height())
                                          .arg(m->size.width())
                                          .arg(m->size.height()));
        abandon();
        return reason;
    }
    if (m->pending.isNull()) {
        m->startMs = atMs;
        m->pending = frame.copy(); // a deep copy: `image` may share the caller's pixels
        m->pendingMs = atMs;
        m->pendingAt = 0;
        return std::nullopt;
    }
    const QRect changed = ChangedRect(m->pending, frame);
    if (changed.isEmpty())
        return std::nullopt;
    const std::int64_t at = m->position(atMs);
    if (at - m->pendingAt >= kGifMinDelay) {
        m->handOver(at - m->pendingAt);
        m->pendingAt = at;
    } // otherwise the one before would hardly show: this one takes its place
    CopyRect(m->pending, frame, changed);
    m->dirty |= changed;
    m->pendingMs = atMs;
    return std::nullopt;
}

std::optional<FileError> GifAnimation::finish(std::int64_t endMs)
{
    if (!isOpen())
        return FileError{{}, QStringLiteral("no animation is being written")};
    if (!m->pending.isNull())
        m->handOver(m->position(endMs) - m->pendingAt + kGifEndHold);
    m->stopThreads(false);
    if (m->failed)
        return failed();
    m->close(); // gives the trailer
    if (!m->writeOut(std::exchange(m->buffer, {}))) {
        FileError reason = m->failure(m->fileProblem, m->fileErrno);
        abandon();
        return reason;
    }
    if (const auto failure = m->output.commit()) {
        FileError reason = FileErrorOf(m->name, *failure);
        m.reset();
        return reason;
    }
    m.reset();
    return std::nullopt;
}

FileError GifAnimation::failed()
{
    m->stopThreads(true);
    FileError reason = m->failureReason();
    m_failedAtMs = m->failedAtMs;
    abandon();
    return reason;
}

void GifAnimation::abandon()
{
    if (!m)
        return;
    m->stopThreads(true);
    m->close();
    m->output.abandon();
    m.reset();
}

} // namespace kv5
