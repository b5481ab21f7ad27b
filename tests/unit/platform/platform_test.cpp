// The platform layer itself: a backend that provides no service at all
// still runs a program (every service falls back to its base class).
#include <gtest/gtest.h>

#include <filesystem>

#include "host/host.h"
#include "platform/platform.h"
#include "tests/support/script_runner.h"

namespace qrv::test {
namespace {

namespace stdfs = std::filesystem;

// Runs the runtime in-process from dir, and restores the current directory
// and the installed backend afterwards.
class InProcessRun {
public:
    explicit InProcessRun(stdfs::path const& dir)
        : m_dir(stdfs::current_path())
    {
        stdfs::current_path(dir);
    }
    ~InProcessRun()
    {
        stdfs::current_path(m_dir);
        platform::setBackend(nullptr);
    }

private:
    stdfs::path m_dir;
};

TEST(Platform, EveryServiceIsThereWithoutABackend)
{
    platform::setBackend(std::make_unique<platform::Backend>());
    // Each accessor answers with the base class's behaviour.
    int32_t w = 0, h = 0;
    bool palette = true;
    platform::windows().displayInfo(w, h, palette);
    EXPECT_EQ(w, 1024);
    EXPECT_FALSE(palette);
    EXPECT_EQ(platform::controls().createControl({}), 0);
    EXPECT_EQ(platform::dialogs().messageBox(0, "t", "c", 0), platform::ID_OK);
    EXPECT_EQ(platform::text().metrics(0).height, 16);
    char reply[8] = "x";
    EXPECT_EQ(platform::media().sendCommand("play x", reply, sizeof reply, 0), 263u);
    EXPECT_STREQ(reply, "");
    platform::Event e;
    EXPECT_TRUE(platform::events().nextEvent(e, platform::WaitMode::Block, 0));
    EXPECT_EQ(e.type, platform::EventType::Quit);
    platform::setBackend(nullptr);
}

TEST(Platform, BackendWithNoServicesRunsADrawingScript)
{
    stdfs::path dir = freshDir();
    std::vector<uint8_t> object;
    std::string errors;
    ASSERT_TRUE(compileScript("color 255, 0, 0 : boxf 10, 10, 29, 19\n"
                              "await 5 : pause 1\n"
                              "mes \"drawn\"\n"
                              "bmpwrite \"out.bmp\"\n"
                              "end",
        object, errors))
        << errors;
    writeFile(dir / "start.ax", std::string(object.begin(), object.end()));
    {
        InProcessRun guard(dir);
        platform::setBackend(std::make_unique<platform::Backend>());
        EXPECT_EQ(qrv::runRuntime("qrvrun start.ax", dir.string()), 0);
    }
    // The screen was drawn and saved: a 640 x 480 full-colour BMP with the
    // red box in it.
    std::string bmp = readFile(dir / "out.bmp");
    ASSERT_GE(bmp.size(), 54u + 640u * 480u * 3u);
    auto at = [&](int x, int y) {
        size_t row = size_t(479 - y) * 640 * 3;
        return std::string(bmp, 54 + row + size_t(x) * 3, 3);
    };
    EXPECT_EQ(at(15, 15), std::string("\x00\x00\xFF", 3));
    EXPECT_EQ(at(5, 5), std::string("\xFF\xFF\xFF", 3));
}

} // namespace
} // namespace qrv::test
