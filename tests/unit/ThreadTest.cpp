#include "platform/Thread.h"
#include "platform/ComApartment.h"
#include "platform/Exception.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace orvo;

namespace {

class Worker : public TThread {
public:
    explicit Worker(std::function<void(Worker*)> body) : FBody(std::move(body)) {}
    ~Worker() override { StopAndWait(); }
    bool Sleep(int ms) { return SleepUnlessTerminated(ms); }
    void Return(int v) { SetReturnValue(v); }

protected:
    void Execute() override { FBody(this); }

private:
    std::function<void(Worker*)> FBody;
};

} // namespace

TEST(Thread, CreatedSuspendedThenRunsAndReturns) {
    std::atomic<bool> ran{false};
    Worker w([&](Worker* self) {
        ran = true;
        self->Return(7);
    });
    EXPECT_TRUE(w.Suspended());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ran);
    w.Start();
    EXPECT_EQ(w.WaitFor(), 7);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(w.Finished());
}

TEST(Thread, TerminateWakesASleepingThreadAndEscapedExceptionsAreKept) {
    std::atomic<bool> sleeping{false};
    Worker sleeper([&](Worker* self) {
        sleeping = true;
        while (!self->Sleep(120000)) {
        }
    });
    sleeper.Start();
    // Terminate only once the thread is inside its sleep, however late it was scheduled.
    ASSERT_TRUE(test::waitUntil([&] { return sleeping.load(); }, std::chrono::seconds(30)));
    const auto started = std::chrono::steady_clock::now();
    sleeper.Terminate();
    sleeper.WaitFor();
    // Far below the two minutes of the sleep, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

    Worker thrower([](Worker*) { throw Exception(QStringLiteral("boom")); });
    thrower.Start();
    thrower.WaitFor();
    EXPECT_EQ(thrower.FatalException(), QStringLiteral("boom"));
}

TEST(Thread, FreeOnTerminateDeletesItself) {
    static std::atomic<int> destroyed{0};
    struct SelfFreeing : Worker {
        using Worker::Worker;
        ~SelfFreeing() override { ++destroyed; }
    };
    auto* w = new SelfFreeing([](Worker*) {});
    w->SetFreeOnTerminate(true);
    w->Start();
    EXPECT_TRUE(test::waitUntil([] { return destroyed.load() == 1; }, std::chrono::seconds(5)));
}

TEST(ComApartment, PerThreadModelAndCounts) {
    using namespace orvo::com;
    std::thread([] {
        EXPECT_EQ(CoInitializeEx(Apartment::SingleThreaded), S_OK);
        EXPECT_EQ(CoInitializeEx(Apartment::SingleThreaded), S_FALSE);
        EXPECT_EQ(CoInitializeEx(Apartment::MultiThreaded), RPC_E_CHANGED_MODE);
        EXPECT_EQ(initCount(), 2);
        CoUninitialize();
        CoUninitialize();
        CoUninitialize(); // unbalanced: harmless
        EXPECT_EQ(initCount(), 0);
    }).join();
    std::thread([] { EXPECT_EQ(initCount(), 0); }).join();
}
