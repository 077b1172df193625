/*
 * Checks the handler that collects the codec library's log messages into whole lines. Pieces from
 * successive calls are joined until a newline ends a line. A context carrying an AVClass gets an
 * "[item @ pointer]" prefix, and overlong messages are cut. Concurrent writers must not mix text
 * inside a line, the handler must install and restore around av_log, and the last error-level line
 * is kept separately. Each test starts from cleared capture state and an empty line list.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/shared/codec_log.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace {

const char* TestItemName(void*) { return "enc"; }
// Its item name "enc" is what the expected "[enc @ ...]" prefix shows.
const AVClass kTestClass = {"TestClass", TestItemName, nullptr, LIBAVUTIL_VERSION_INT};
struct TestObject {
    const AVClass* cls = &kTestClass;
};

// Logs at debug level, so a message can be captured whatever level the library is set to.
void Log(void* ctx, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    CaptureCodecLog(ctx, AV_LOG_DEBUG, format, args);  // no level filter
    va_end(args);
}

void LogAt(int level, void* ctx, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    CaptureCodecLog(ctx, level, format, args);
    va_end(args);
}

class CodecLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetCodecLogCapture();
        CodecLogLines().Clear();
        char buf[64];
        // Built the same way for every test so expected lines can be written as prefix_ plus text.
        std::snprintf(buf, sizeof(buf), "[enc @ %p]", static_cast<const void*>(&kTestClass));
        prefix_ = buf;
    }
    std::string prefix_;
    TestObject obj_;
};

TEST_F(CodecLogTest, LinesAreAssembledAcrossMessages)
{
    Log(&obj_, "bit rate %d", 200);
    Log(&obj_, " kb/s%s", "\n");  // newline only in the argument: line goes on
    Log(&obj_, " done\n");
    auto lines = CodecLogLines().Snapshot();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], prefix_ + "bit rate 200 kb/s\n done\n");
}

TEST_F(CodecLogTest, InnerNewlineEndsTheLineAndNoContextMeansNoPrefix)
{
    Log(nullptr, "first\nsecond");
    Log(&obj_, "next\n");
    auto lines = CodecLogLines().Snapshot();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "first\nsecond");
    EXPECT_EQ(lines[1], prefix_ + "next\n");
}

TEST_F(CodecLogTest, LongMessageIsCut)
{
    const std::string text(10000, 'x');
    Log(nullptr, "%s\n", text.c_str());
    auto lines = CodecLogLines().Snapshot();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), static_cast<size_t>(kCodecLogMessageSize - 1));
}

TEST_F(CodecLogTest, ConcurrentLoggersNeverInterleaveInsideALine)
{
    // Codec frame threads log at the same time as the conversion thread.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) Log(nullptr, "message %d\n", i);
        });
    for (auto& th : threads) th.join();
    auto lines = CodecLogLines().Snapshot();
    // 4 threads times 200 messages gives 800 lines; any line mixing two threads' text would fail
    // the "message " start check.
    ASSERT_EQ(lines.size(), 800u);
    for (const auto& line : lines) EXPECT_EQ(line.rfind("message ", 0), 0u) << line;
}

TEST_F(CodecLogTest, InstallAndRestore)
{
    InstallCodecLogCapture();
    av_log(&obj_, AV_LOG_ERROR, "captured\n");
    RestoreSavedLogCallback();
    // Quiet level keeps the restored default handler from printing; the single captured line shows
    // the second message bypassed capture.
    av_log_set_level(AV_LOG_QUIET);
    av_log(&obj_, AV_LOG_ERROR, "not captured\n");
    av_log_set_level(AV_LOG_INFO);
    auto lines = CodecLogLines().Snapshot();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], prefix_ + "captured\n");
}

// The library's last word on a failure, as a reason shows it: error lines
// only, without the logging object's prefix, one line of text.
TEST_F(CodecLogTest, LastErrorLineIsKeptWithoutItsPrefixUntilForgotten)
{
    // Clears any error line kept from earlier messages.
    ForgetCodecLogError();
    LogAt(AV_LOG_ERROR, &obj_, "Picture size %dx%d is invalid\n", 30000, 30000);
    LogAt(AV_LOG_WARNING, &obj_, "a warning after it\n");
    EXPECT_EQ(LastCodecLogError(), "Picture size 30000x30000 is invalid");
    // A fatal message counts as an error too. Its inner newline becomes a space and the trailing
    // space is dropped.
    LogAt(AV_LOG_FATAL, &obj_, "Valid sizes are\n128x96 and 176x144. \n");
    EXPECT_EQ(LastCodecLogError(), "Valid sizes are 128x96 and 176x144.");
    ForgetCodecLogError();
    EXPECT_EQ(LastCodecLogError(), "");
}

}  // namespace
