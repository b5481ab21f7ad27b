// The GStreamer media service.
//
// Every item and wave sound is a pipeline of its own. Bus messages are read
// by one thread of the service (a GLib main context of its own), so the end
// of an item is seen whatever the backend's event loop does; that thread
// reports to the runtime only through EventService::postFromThread. The
// runtime's thread drives the pipelines (state changes, seeks and queries
// are thread-safe in GStreamer); the little state both threads share sits
// in a Playback under its mutex.
//
// The audio sink is QRV_AUDIO_SINK (a gst-launch description, for example
// "fakesink" or "pulsesink"), else autoaudiosink; a fakesink is made to
// sync to the clock so playback still takes its real time. Video goes to an
// appsink scaled to the item's rectangle; its frames are handed to the
// runtime (MediaFrame, takeFrame), which shows them over the window.
#include "backends/gstreamer/gst_media.h"

#include <gio/gio.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "services/media/mci_commands.h"

namespace qrv::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr GstClockTime PREROLL_TIMEOUT = 5 * GST_SECOND;
// playbin's GST_PLAY_FLAG_SOFT_VOLUME: a volume element of its own, not
// wanted (nothing sets a volume) and leaked with every pipeline whose sink
// has no volume of its own.
constexpr guint PLAY_FLAG_SOFT_VOLUME = 0x10;
std::atomic<int64_t> g_soundLatencyUs { -1 };

int64_t toMs(gint64 t)
{
    return t < 0 ? 0 : t / GST_MSECOND;
}

// ---- the bus thread ------------------------------------------------------------

class BusThread {
public:
    BusThread()
    {
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, FALSE);
        m_thread = std::thread([this] {
            g_main_context_push_thread_default(m_context);
            g_main_loop_run(m_loop);
            g_main_context_pop_thread_default(m_context);
        });
    }
    ~BusThread()
    {
        // The quit goes through the context: a quit called before the
        // thread reaches g_main_loop_run would be lost and the join would
        // wait for ever.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop, nullptr);
        g_source_attach(quit, m_context);
        g_source_unref(quit);
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }
    // Calls handler(message, data) on the bus thread for every message of
    // the bus until unwatch; free(data) runs once the watch is gone.
    GSource* watch(GstBus* bus, GstBusFunc handler, gpointer data, GDestroyNotify free)
    {
        GSource* source = gst_bus_create_watch(bus);
        // A bus source calls a GstBusFunc through the generic slot (GLib's
        // G_SOURCE_FUNC cast, through a function type without parameters).
        g_source_set_callback(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(handler)), data, free);
        g_source_attach(source, m_context);
        return source;
    }
    static void unwatch(GSource* source)
    {
        g_source_destroy(source);
        g_source_unref(source);
    }

private:
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
};

// ---- frames for the runtime ----------------------------------------------------------

// The newest video frame; one MediaFrame event is outstanding at a time.
class FrameBox {
public:
    void put(VideoFrame&& f)
    {
        bool announce = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frame = std::move(f);
            m_full = true;
            announce = !m_announced;
            m_announced = true;
        }
        if (announce) {
            Event e;
            e.type = EventType::MediaFrame;
            e.window = m_frame.window;
            events().postFromThread(e);
        }
    }
    bool take(VideoFrame& out)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_announced = false;
        if (!m_full)
            return false;
        out = std::move(m_frame);
        m_full = false;
        return true;
    }

private:
    std::mutex m_mutex;
    VideoFrame m_frame;
    bool m_full = false;
    bool m_announced = false;
};

// ---- one pipeline ------------------------------------------------------------------

// A pipeline and what the bus thread and the runtime's thread share of it.
struct Playback {
    GstElement* pipeline = nullptr;
    // Held across a change of mode and the state change that goes with it,
    // so the bus thread's pause at an end and the runtime's next play
    // cannot overtake each other. Never taken by streaming threads.
    std::mutex control;
    std::mutex mutex;
    std::condition_variable changed;
    mci::Mode mode = mci::Mode::Stopped;
    std::shared_ptr<mci::NotifyTicket> ticket;
    int32_t endedWhilePaused = 0; // the flags of an end seen while paused
    bool failed = false; // the last play ended in an error
    bool loop = false; // wave loops: segment seeks back to the start
    // Video placement (read by the appsink's thread).
    WindowId window = 0;
    int32_t x = 0, y = 0;
    FrameBox* frames = nullptr;

    ~Playback()
    {
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }

    // The play ended (end of stream or an error). The pipeline is paused
    // before the notification goes out, so a play started on it cannot be
    // paused by this end. The notification is posted in the same step that
    // stops the item, so whoever sees it stopped finds its end posted, and
    // whoever gets the end sees it stopped. An end seen while paused is kept
    // for the resume.
    void ended(int32_t flags)
    {
        std::lock_guard<std::mutex> steps(control);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (mode == mci::Mode::Paused)
                endedWhilePaused = flags;
            if (mode != mci::Mode::Playing)
                return;
        }
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        {
            std::lock_guard<std::mutex> lock(mutex);
            failed = flags == mci::NOTIFY_FAILURE;
            if (ticket)
                ticket->fire(flags);
            ticket.reset();
            mode = mci::Mode::Stopped;
        }
        changed.notify_all();
    }

    bool waitEnd(uint32_t ms)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return mode != mci::Mode::Playing; });
    }

    // Every seek sets the stop too (none for to < 0): a stop kept from an
    // earlier "play ... to" would end every later play there.
    bool seek(int64_t from, int64_t to, GstSeekFlags flags)
    {
        return gst_element_seek(pipeline, 1.0, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, from * GST_MSECOND,
            GST_SEEK_TYPE_SET, to < 0 ? GST_CLOCK_TIME_NONE : GstClockTime(to) * GST_MSECOND);
    }

    // Drops the messages not yet read, so an end of stream reported before
    // a stop is not taken for the end of the next play. (Not every element
    // carries a seek's sequence number on to its end of stream.)
    void dropPendingMessages()
    {
        GstBus* bus = gst_element_get_bus(pipeline);
        gst_bus_set_flushing(bus, TRUE);
        gst_bus_set_flushing(bus, FALSE);
        gst_object_unref(bus);
    }

    // Brings the pipeline to PAUSED with its first data; false on failure.
    bool preroll()
    {
        if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
            return false;
        return gst_element_get_state(pipeline, nullptr, nullptr, PREROLL_TIMEOUT) == GST_STATE_CHANGE_SUCCESS;
    }
};

// Bus messages of one pipeline, on the bus thread.
gboolean onBusMessage(GstBus*, GstMessage* m, gpointer data)
{
    auto& p = **static_cast<std::shared_ptr<Playback>*>(data);
    switch (GST_MESSAGE_TYPE(m)) {
    case GST_MESSAGE_EOS:
        p.ended(mci::NOTIFY_SUCCESSFUL);
        break;
    case GST_MESSAGE_SEGMENT_DONE:
        if (p.loop)
            p.seek(0, -1, GstSeekFlags(GST_SEEK_FLAG_SEGMENT));
        break;
    case GST_MESSAGE_ERROR:
        p.ended(mci::NOTIFY_FAILURE);
        break;
    default:
        break;
    }
    return G_SOURCE_CONTINUE;
}

void freeWatchData(gpointer data)
{
    delete static_cast<std::shared_ptr<Playback>*>(data);
}

// A watched pipeline: the bus thread keeps the Playback alive while it may
// still look at it.
class Watched {
public:
    Watched(BusThread& bus, std::shared_ptr<Playback> p)
        : m_playback(std::move(p))
    {
        GstBus* b = gst_element_get_bus(m_playback->pipeline);
        m_source = bus.watch(b, onBusMessage, new std::shared_ptr<Playback>(m_playback), freeWatchData);
        gst_object_unref(b);
    }
    ~Watched()
    {
        BusThread::unwatch(m_source);
        gst_element_set_state(m_playback->pipeline, GST_STATE_NULL);
    }
    Watched(Watched const&) = delete;
    Watched& operator=(Watched const&) = delete;
    Playback& operator*() const { return *m_playback; }
    Playback* operator->() const { return m_playback.get(); }

private:
    std::shared_ptr<Playback> m_playback;
    GSource* m_source = nullptr;
};

// ---- sinks -------------------------------------------------------------------------

// The audio sink of QRV_AUDIO_SINK (else autoaudiosink). A fakesink plays
// in real time.
GstElement* makeAudioSink()
{
    char const* wanted = std::getenv("QRV_AUDIO_SINK");
    char const* description = wanted && *wanted ? wanted : "autoaudiosink";
    GError* error = nullptr;
    GstElement* sink = gst_parse_bin_from_description(description, TRUE, &error);
    if (!sink) {
        g_printerr(
            "qrvrun: QRV_AUDIO_SINK \"%s\": %s; no sound is heard\n", description, error ? error->message : "unusable");
        g_clear_error(&error);
        sink = gst_parse_bin_from_description("fakesink", TRUE, nullptr);
    }
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(sink));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElement* e = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* f = gst_element_get_factory(e);
        if (f && std::strcmp(GST_OBJECT_NAME(f), "fakesink") == 0)
            g_object_set(e, "sync", TRUE, nullptr);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return sink;
}

GstFlowReturn onVideoSample(GstAppSink* sink, gpointer data)
{
    auto& p = *static_cast<Playback*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    GstVideoInfo info;
    GstVideoFrame frame;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
        && gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        VideoFrame f;
        f.width = GST_VIDEO_FRAME_WIDTH(&frame);
        f.height = GST_VIDEO_FRAME_HEIGHT(&frame);
        f.bgr.resize(size_t(f.width) * size_t(f.height) * 3);
        auto const* src = static_cast<uint8_t const*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        int const stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        for (int32_t row = 0; row < f.height; ++row)
            std::memcpy(f.bgr.data() + size_t(row) * size_t(f.width) * 3, src + size_t(row) * size_t(stride),
                size_t(f.width) * 3);
        gst_video_frame_unmap(&frame);
        {
            std::lock_guard<std::mutex> lock(p.mutex);
            f.window = p.window;
            f.x = p.x;
            f.y = p.y;
        }
        if (f.window && p.frames)
            p.frames->put(std::move(f));
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// BGR frames of the destination's size once placed (bounded by the table);
// until then of the picture's own size, scaled down to fit MAX_VIDEO_SIDE.
GstCaps* frameCaps(int32_t width, int32_t height)
{
    if (width > 0 && height > 0 && int64_t(width) * height <= mci::MAX_VIDEO_PIXELS)
        return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", "width", G_TYPE_INT, width, "height",
            G_TYPE_INT, height, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", "width", GST_TYPE_INT_RANGE, 1,
        mci::MAX_VIDEO_SIDE, "height", GST_TYPE_INT_RANGE, 1, mci::MAX_VIDEO_SIDE, nullptr);
}

// videoscale ! videoconvert ! capsfilter (BGR at the destination size) !
// appsink. Scaling comes first, so the conversion works at the bounded
// destination size, never at a picture's (perhaps absurd) own size.
GstElement* makeVideoSink(Playback& p, GstElement*& capsFilter)
{
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    capsFilter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!convert || !scale || !capsFilter || !sink) {
        for (GstElement* e : { convert, scale, capsFilter, sink }) {
            if (e)
                gst_object_unref(e);
        }
        gst_object_unref(bin);
        capsFilter = nullptr;
        return nullptr;
    }
    GstCaps* caps = frameCaps(0, 0);
    g_object_set(capsFilter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(sink, "sync", TRUE, "max-buffers", 2, "drop", TRUE, nullptr);
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = onVideoSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &p, nullptr);
    gst_bin_add_many(GST_BIN(bin), scale, convert, capsFilter, sink, nullptr);
    gst_element_link_many(scale, convert, capsFilter, sink, nullptr);
    GstPad* pad = gst_element_get_static_pad(scale, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
    gst_object_unref(pad);
    return bin;
}

// ---- MIDI ---------------------------------------------------------------------------

// The sound font of MIDI items: QRV_SOUNDFONT, else the small General MIDI
// font TimGM6mb (6 MB; Debian's timgm6mb-soundfont) where it is installed,
// else the synthesizer's own choice. A large font costs its size in memory
// and load time for the first MIDI item open (the synthesizers of later
// items share its samples).
std::string const& soundFont()
{
    static std::string const font = [] {
        char const* wanted = std::getenv("QRV_SOUNDFONT");
        if (wanted && *wanted)
            return std::string(wanted);
        for (char const* const* dir = g_get_system_data_dirs(); *dir; ++dir) {
            gchar* path = g_build_filename(*dir, "sounds", "sf2", "TimGM6mb.sf2", nullptr);
            std::string const found = g_file_test(path, G_FILE_TEST_IS_REGULAR) ? path : "";
            g_free(path);
            if (!found.empty())
                return found;
        }
        return std::string();
    }();
    return font;
}

// playbin's element-setup: the MIDI synthesizer gets the sound font.
void onElementSetup(GstElement*, GstElement* element, gpointer)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && std::strcmp(GST_OBJECT_NAME(factory), "fluiddec") == 0 && !soundFont().empty())
        g_object_set(element, "soundfont", soundFont().c_str(), nullptr);
}

// ---- MCI items -------------------------------------------------------------------------

// The length of a file read to its end by its parser alone (nothing is
// decoded; a few milliseconds a megabyte): for streams that state no length,
// such as an MP3 without a header of it, whose length a paused playbin never
// learns. 0 when unknown.
int64_t scannedLength(std::string const& nativePath)
{
    GstElement* pipeline = gst_parse_launch("filesrc name=src ! parsebin ! fakesink sync=false", nullptr);
    if (!pipeline)
        return 0;
    gst_object_ref_sink(pipeline);
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    g_object_set(src, "location", nativePath.c_str(), nullptr);
    gst_object_unref(src);
    gint64 duration = 0;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* m
            = gst_bus_timed_pop_filtered(bus, PREROLL_TIMEOUT, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS
            && !gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration))
            duration = 0;
        if (m)
            gst_message_unref(m);
        gst_object_unref(bus);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return toMs(duration);
}

class GstItem final : public mci::Item {
public:
    GstItem(BusThread& bus, std::shared_ptr<Playback> p, GstElement* capsFilter, std::string nativePath)
        : m_p(bus, std::move(p))
        , m_capsFilter(capsFilter)
        , m_path(std::move(nativePath))
    {
        gint videos = 0;
        g_object_get(m_p->pipeline, "n-video", &videos, nullptr);
        if (videos > 0) {
            GstPad* pad = nullptr;
            g_signal_emit_by_name(m_p->pipeline, "get-video-pad", 0, &pad);
            if (pad) {
                if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
                    GstVideoInfo info;
                    if (gst_video_info_from_caps(&info, caps))
                        setPictureSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
                    gst_caps_unref(caps);
                }
                gst_object_unref(pad);
            }
        }
    }

    void play(int64_t from, int64_t to, std::shared_ptr<mci::NotifyTicket> ticket) override
    {
        std::lock_guard<std::mutex> steps(m_p->control);
        {
            std::lock_guard<std::mutex> lock(m_p->mutex);
            m_p->ticket = std::move(ticket);
            m_p->mode = mci::Mode::Playing;
            m_p->endedWhilePaused = 0;
        }
        m_p->dropPendingMessages();
        m_p->seek(from, to, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE));
        gst_element_set_state(m_p->pipeline, GST_STATE_PLAYING);
    }
    bool waitEnd(uint32_t ms) override { return m_p->waitEnd(ms); }
    void stop() override
    {
        std::lock_guard<std::mutex> steps(m_p->control);
        halt(mci::Mode::Stopped);
    }
    void pause() override
    {
        std::lock_guard<std::mutex> steps(m_p->control);
        if (mode() == mci::Mode::Playing)
            halt(mci::Mode::Paused);
    }
    void resume() override
    {
        int32_t endedFlags = 0;
        {
            std::lock_guard<std::mutex> steps(m_p->control);
            {
                std::lock_guard<std::mutex> lock(m_p->mutex);
                if (m_p->mode != mci::Mode::Paused)
                    return;
                m_p->mode = mci::Mode::Playing;
                endedFlags = std::exchange(m_p->endedWhilePaused, 0);
            }
            if (!endedFlags)
                gst_element_set_state(m_p->pipeline, GST_STATE_PLAYING);
        }
        // It reached its end just before the pause: it ends now.
        if (endedFlags)
            m_p->ended(endedFlags);
    }
    void seek(int64_t position) override
    {
        std::lock_guard<std::mutex> steps(m_p->control);
        halt(mci::Mode::Stopped);
        m_p->seek(position, -1, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE));
        gst_element_get_state(m_p->pipeline, nullptr, nullptr, PREROLL_TIMEOUT);
    }
    mci::Mode mode() override
    {
        std::lock_guard<std::mutex> lock(m_p->mutex);
        return m_p->mode;
    }
    // Asked until known; a stream that states none (MP3 without a header
    // of its length) is read through once by its parser.
    int64_t length() override
    {
        if (m_length > 0)
            return m_length;
        gint64 duration = 0;
        if (gst_element_query_duration(m_p->pipeline, GST_FORMAT_TIME, &duration))
            m_length = toMs(duration);
        if (m_length <= 0 && !m_scanned) {
            m_scanned = true;
            m_length = scannedLength(m_path);
        }
        return m_length;
    }
    int64_t position() override
    {
        gint64 at = 0;
        if (!gst_element_query_position(m_p->pipeline, GST_FORMAT_TIME, &at))
            return 0;
        int64_t const whole = length();
        return std::min(toMs(at), whole > 0 ? whole : toMs(at));
    }
    void place(WindowId window, int32_t x, int32_t y, int32_t width, int32_t height) override
    {
        {
            std::lock_guard<std::mutex> lock(m_p->mutex);
            m_p->window = window;
            m_p->x = x;
            m_p->y = y;
        }
        if (!m_capsFilter)
            return;
        GstCaps* caps = frameCaps(width, height);
        g_object_set(m_capsFilter, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }

private:
    // Stops or pauses (the caller holds the control lock). A pause keeps the
    // play's notification and the messages not yet read: its end, reported
    // now or after the resume, still notifies.
    void halt(mci::Mode to)
    {
        bool const stopping = to != mci::Mode::Paused;
        {
            std::lock_guard<std::mutex> lock(m_p->mutex);
            if (stopping) {
                m_p->ticket.reset();
                m_p->endedWhilePaused = 0;
            }
            m_p->mode = to;
        }
        m_p->changed.notify_all();
        gst_element_set_state(m_p->pipeline, GST_STATE_PAUSED);
        if (stopping)
            m_p->dropPendingMessages();
    }

    Watched m_p;
    GstElement* m_capsFilter; // owned by the pipeline
    std::string m_path;
    int64_t m_length = 0;
    bool m_scanned = false;
};

// A standard MIDI file whose header counts no ticks a beat (or a frame) has
// no timing: the synthesizer would play it for ever, so it is no file to play.
bool timelessMidi(std::string const& nativePath)
{
    std::FILE* f = std::fopen(nativePath.c_str(), "rb");
    if (!f)
        return false;
    unsigned char header[14] = {};
    size_t const got = std::fread(header, 1, sizeof header, f);
    std::fclose(f);
    if (got < sizeof header || std::memcmp(header, "MThd", 4) != 0)
        return false;
    unsigned const division = unsigned(header[12]) << 8 | header[13];
    return (division & 0x8000) ? (division & 0xFF) == 0 : division == 0;
}

class GstPlayer final : public mci::Player {
public:
    GstPlayer(BusThread& bus, FrameBox& frames)
        : m_bus(bus)
        , m_frames(frames)
    {
    }

    std::unique_ptr<mci::Item> openFile(std::string const& nativePath, std::string const&, uint32_t& error) override
    {
        error = mci::ERR_INVALID_FILE;
        if (timelessMidi(nativePath))
            return nullptr;
        auto p = std::make_shared<Playback>();
        p->frames = &m_frames;
        p->pipeline = gst_element_factory_make("playbin", nullptr);
        if (!p->pipeline)
            return nullptr;
        gst_object_ref_sink(p->pipeline);
        gchar* uri = gst_filename_to_uri(nativePath.c_str(), nullptr);
        if (!uri)
            return nullptr;
        g_signal_connect(p->pipeline, "element-setup", G_CALLBACK(onElementSetup), nullptr);
        GstElement* capsFilter = nullptr;
        GstElement* video = makeVideoSink(*p, capsFilter);
        guint flags = 0;
        g_object_get(p->pipeline, "flags", &flags, nullptr);
        g_object_set(
            p->pipeline, "uri", uri, "audio-sink", makeAudioSink(), "flags", flags & ~PLAY_FLAG_SOFT_VOLUME, nullptr);
        if (video)
            g_object_set(p->pipeline, "video-sink", video, nullptr);
        g_free(uri);
        if (!p->preroll())
            return nullptr;
        error = 0;
        return std::make_unique<GstItem>(m_bus, std::move(p), capsFilter, nativePath);
    }

    // This machine has no CD drive as far as the runtime is concerned.
    std::unique_ptr<mci::Item> openCd(uint32_t& error) override
    {
        error = mci::ERR_INVALID_DEVICE_NAME;
        return nullptr;
    }

private:
    BusThread& m_bus;
    FrameBox& m_frames;
};

// ---- wave sounds from memory ------------------------------------------------------------

GstPadProbeReturn firstSample(GstPad*, GstPadProbeInfo*, gpointer started)
{
    auto const t0 = Clock::time_point(Clock::duration(reinterpret_cast<intptr_t>(started)));
    g_soundLatencyUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
    return GST_PAD_PROBE_REMOVE;
}

// giostreamsrc (the bytes) ! wavparse ! audioconvert ! audioresample ! sink
std::shared_ptr<Playback> makeSound(uint8_t const* data, size_t size, bool loop, Clock::time_point started)
{
    auto p = std::make_shared<Playback>();
    p->loop = loop;
    p->pipeline = gst_pipeline_new(nullptr);
    GstElement* src = gst_element_factory_make("giostreamsrc", nullptr);
    GstElement* parse = gst_element_factory_make("wavparse", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    if (!p->pipeline || !src || !parse || !convert || !resample) {
        for (GstElement* e : { src, parse, convert, resample }) {
            if (e)
                gst_object_unref(e);
        }
        return nullptr;
    }
    gst_object_ref_sink(p->pipeline);
    GBytes* bytes = g_bytes_new(data, size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_object_set(src, "stream", stream, nullptr);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    GstElement* sink = makeAudioSink();
    gst_bin_add_many(GST_BIN(p->pipeline), src, parse, convert, resample, sink, nullptr);
    if (!gst_element_link_many(src, parse, convert, resample, sink, nullptr))
        return nullptr;
    if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) {
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, firstSample,
            reinterpret_cast<gpointer>(static_cast<intptr_t>(started.time_since_epoch().count())), nullptr);
        gst_object_unref(pad);
    }
    return p;
}

// ---- the service ------------------------------------------------------------------

class GstMedia final : public MediaService {
public:
    uint32_t sendCommand(char const* command, char* reply, size_t replySize, WindowId notifyWindow) override
    {
        std::string answer;
        return m_table.run(command, reply, replySize, notifyWindow, answer);
    }

    bool playSound(uint8_t const* data, size_t size, uint32_t flags) override
    {
        auto const started = Clock::now();
        m_sound.reset();
        if (!data)
            return true;
        g_soundLatencyUs = -1;
        bool const loop = (flags & SND_LOOP_) != 0;
        std::shared_ptr<Playback> p = makeSound(data, size, loop, started);
        if (!p)
            return false;
        p->mode = mci::Mode::Playing;
        if (loop) {
            // A segment seek makes the end a SEGMENT_DONE, answered with the
            // next seek to the start: the loop has no gap.
            if (!p->preroll() || !p->seek(0, -1, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_SEGMENT)))
                return false;
        }
        m_sound = std::make_unique<Watched>(m_bus, p);
        if (gst_element_set_state(p->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            m_sound.reset();
            return false;
        }
        if (!(flags & SND_ASYNC_) && !loop) {
            // A wave's header may claim a rate that makes it last for hours.
            if (!mci::waitUnlessClosed([&p](uint32_t ms) { return p->waitEnd(ms); }))
                m_sound.reset();
            return !p->failed;
        }
        return true;
    }

    // A wave sound played once ends by itself too; a looping one never does.
    bool playing() override
    {
        if (m_sound && !(*m_sound)->loop) {
            std::lock_guard<std::mutex> lock((*m_sound)->mutex);
            if ((*m_sound)->mode == mci::Mode::Playing)
                return true;
        }
        return m_table.playing();
    }

    bool takeFrame(VideoFrame& out) override { return m_frames.take(out); }

    void shutdown() override
    {
        m_sound.reset();
        m_table.closeAll();
    }

    ~GstMedia() override { shutdown(); }

private:
    // Declared first: the pipelines below are released before it ends.
    BusThread m_bus;
    FrameBox m_frames;
    GstPlayer m_player { m_bus, m_frames };
    mci::CommandTable m_table { m_player };
    std::unique_ptr<Watched> m_sound;
};

} // namespace

std::unique_ptr<MediaService> createGstMediaService()
{
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        g_clear_error(&error);
        return nullptr;
    }
    GstElementFactory* playbin = gst_element_factory_find("playbin");
    if (!playbin)
        return nullptr;
    gst_object_unref(playbin);
    return std::make_unique<GstMedia>();
}

int64_t gstLastSoundLatencyUs()
{
    return g_soundLatencyUs;
}

} // namespace qrv::platform
