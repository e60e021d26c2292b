/*
 * Exercises the Windows-style calls of the platform layer: messages, clock, priorities, file
 * search, folders and libraries. Posted messages wait in a queue until
 * Application->ProcessMessages or Qt's loop runs, while a sent one reaches WndProc before the call
 * returns. Tests that change the clock, the priorities or WINDIR put them back, since these are
 * shared by the whole process.
 */
#include <QApplication>
#include <QTimer>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/ui/Forms.h"
#include "platform/Winapi.h"
#include "tests/support/Testsupport.h"

using testsupport::TFakeClock;
using testsupport::TTempFolder;

namespace {

// Notes the messages in order of arrival and answers with twice WParam, so a returned result can
// be traced to this window.
class TRecordingForm : public TForm {
public:
  void WndProc(TMessage& message) override {
    Received.push_back(message.Msg);
    message.Result = static_cast<LRESULT>(message.WParam) * 2;
  }
  std::vector<UINT> Received;
};

// Shared by the runs with and without Qt, which must behave alike. The 50 messages have different
// numbers, so a swapped pair would show.
void PostSequenceAndCheckOrder() {
  TRecordingForm form;
  for (UINT i = 0; i < 50; ++i) ASSERT_TRUE(PostMessageA(form.Handle(), WM_USER + i, 0, 0));
  EXPECT_TRUE(form.Received.empty()) << "posting must not deliver";
  Application->ProcessMessages();
  ASSERT_EQ(form.Received.size(), 50u);
  for (UINT i = 0; i < 50; ++i) EXPECT_EQ(form.Received[i], WM_USER + i);
}

}  // namespace

TEST(Messages, PostedMessagesArriveInOrderWithoutQt) { PostSequenceAndCheckOrder(); }

TEST(Messages, PostedMessagesArriveInOrderUnderQt) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  // QApplication keeps referring to argc and argv, so both are declared before it and outlive it.
  QApplication app(argc, argv);
  PostSequenceAndCheckOrder();
}

TEST(Messages, QtsOwnLoopDeliversPostedMessages) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  TRecordingForm form;
  PostMessageA(form.Handle(), WM_USER + 7, 0, 0);
  // The timer fires only once the loop runs, so the message has to be delivered by exec itself;
  // ProcessMessages is not called here.
  QTimer::singleShot(0, &app, &QCoreApplication::quit);
  app.exec();
  EXPECT_EQ(form.Received, std::vector<UINT>{WM_USER + 7});
}

TEST(Messages, MessagesFromAnotherThreadArriveOnTheCallingThread) {
  TRecordingForm form;
  std::thread([&] {
    for (UINT i = 0; i < 10; ++i) PostMessageA(form.Handle(), WM_USER + i, 0, 0);
  }).join();
  Application->ProcessMessages();
  ASSERT_EQ(form.Received.size(), 10u);
  EXPECT_EQ(form.Received.back(), WM_USER + 9);
}

TEST(Messages, SendDeliversAtOnceAndReturnsTheResult) {
  TRecordingForm form;
  // The form doubles 21 to 42, and no message loop has run in between.
  EXPECT_EQ(SendMessageA(form.Handle(), WM_USER, 21, 0), 42);
  EXPECT_EQ(form.Received.size(), 1u);
}

TEST(Messages, AReleasedHandleTakesNothing) {
  // The handle is kept beyond the life of its form, to be used once the window is gone.
  HWND stale;
  {
    TRecordingForm form;
    stale = form.Handle();
    ASSERT_TRUE(PostMessageA(stale, WM_USER, 0, 0));
  }  // the queued message dies with its window
  EXPECT_FALSE(IsWindow(stale));
  Application->ProcessMessages();
  EXPECT_FALSE(PostMessageA(stale, WM_USER, 0, 0));
  // A live form would have answered 2 here, so 0 shows that nothing received the message.
  EXPECT_EQ(SendMessageA(stale, WM_USER, 1, 0), 0);
}

TEST(Clock, AReplacedClockMakesSleepFreeAndMeasurable) {
  // Real time is taken from the standard library, which the fake clock does not replace. The
  // sleeps add up to 5600 ms on the fake clock but must take less than a second here.
  const auto start = std::chrono::steady_clock::now();
  TFakeClock clock;
  const DWORD before = GetTickCount();
  Sleep(5000);
  Sleep(600);
  EXPECT_EQ(clock.SleptMs(), 5600u);
  EXPECT_EQ(clock.SleepCalls(), 2u);
  EXPECT_EQ(GetTickCount() - before, 5600u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(Clock, TheSystemClockIsBackAfterTheFakeOne) {
  { TFakeClock clock; }
  // The fake clock has already been destroyed, so this sleep must take real time again.
  const auto start = std::chrono::steady_clock::now();
  Sleep(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST(Timing, CountersAdvance) {
  std::int64_t frequency = 0, a = 0, b = 0;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_GT(frequency, 0);
  QueryPerformanceCounter(&a);
  const std::uint64_t t0 = ReadTimeStampCounter();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  QueryPerformanceCounter(&b);
  // The right side is the number of ticks in 2 ms: a frequency of 1000000000 gives 2000000.
  // Dividing first rounds down, which can only make the limit easier.
  EXPECT_GE(b - a, frequency / 1000 * 2);
  EXPECT_GT(ReadTimeStampCounter(), t0);
}

TEST(Priorities, ReadBackAsSetAndRestore) {
  HANDLE process = GetCurrentProcess(), thread = GetCurrentThread();
  // The old values are read before anything is changed, so the test can give back whatever it
  // found and not just assume normal priority.
  const DWORD oldClass = GetPriorityClass(process);
  const int oldLevel = GetThreadPriority(thread);
  SetPriorityClass(process, REALTIME_PRIORITY_CLASS);
  SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
  EXPECT_EQ(GetPriorityClass(process), REALTIME_PRIORITY_CLASS);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);
  SetThreadPriority(thread, oldLevel);
  SetPriorityClass(process, oldClass);
  EXPECT_EQ(GetPriorityClass(process), oldClass);
  EXPECT_EQ(GetThreadPriority(thread), oldLevel);
}

TEST(FileSearch, NamesComeInByteOrderAndMatchWithoutRegardToCase) {
  TTempFolder dir;
  for (const char* name : {"b.so", "A.so", "a.so", "c.SO", "notes.txt", "Z.so"})
    testsupport::WriteTextFile(dir / name, "x");
  testsupport::MakeFolder(dir / "sub.so");

  std::vector<std::string> found;
  WIN32_FIND_DATAA data;
  // The pattern is appended directly because the folder path ends with a slash.
  HANDLE search = FindFirstFileA((dir.Path() + "*.so").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // The first match comes from FindFirstFileA itself, so it has to be stored before the first call
  // for the next one.
  do found.push_back(data.cFileName);
  while (FindNextFileA(search, &data));
  EXPECT_TRUE(FindClose(search));
  // Capitals sort before small letters by byte value, hence Z.so before a.so. The folder sub.so is
  // listed like a file, and c.SO matches despite its case.
  EXPECT_EQ(found, (std::vector<std::string>{"A.so", "Z.so", "a.so", "b.so", "c.SO", "sub.so"}));
}

TEST(FileSearch, AMissingFolderOrNoMatchFindsNothing) {
  TTempFolder dir;
  WIN32_FIND_DATAA data;
  // A missing folder and a folder without a match give the same answer, so a caller cannot tell
  // them apart.
  EXPECT_EQ(FindFirstFileA((dir.Path() + "none/*.so").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(FindFirstFileA((dir.Path() + "*.so").c_str(), &data), INVALID_HANDLE_VALUE);
}

TEST(ProgramFolder, ComesFromTheRunningExecutable) {
  const std::string exe = GetProgramFileName();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(FileExists(exe));
  // The slash stays at the end: /opt/app/run would give /opt/app/. Callers can therefore append a
  // name directly.
  EXPECT_EQ(GetProgramFolder(), exe.substr(0, exe.rfind('/') + 1));
}

TEST(ProgramFolder, WindowsDirectoryIsWinDirOrTheProgramFoldersWindows) {
  char buffer[512];
  unsetenv("WINDIR");
  ASSERT_GT(GetWindowsDirectoryA(buffer, sizeof buffer), 0u);
  EXPECT_EQ(std::string(buffer), GetProgramFolder() + "windows");
  setenv("WINDIR", "/srv/win/", 1);
  ASSERT_GT(GetWindowsDirectoryA(buffer, sizeof buffer), 0u);
  // The closing slash of the variable is dropped, so both sources give a path without one.
  EXPECT_EQ(std::string(buffer), "/srv/win");
  // The path needs 9 bytes with its closing zero. A buffer of 4 gives 0 and not a shortened path.
  EXPECT_EQ(GetWindowsDirectoryA(buffer, 4), 0u);
  unsetenv("WINDIR");
}

TEST(Libraries, AnEntryCountsOnlyInTheLibraryThatDefinesIt) {
  HMODULE top = LoadLibraryA(FOUNDATION_TOP);
  ASSERT_NE(top, nullptr);
  EXPECT_NE(GetProcAddress(top, "TopEntry"), nullptr);
  // A plain dlsym on this handle would also search the libraries it depends on, so GetProcAddress
  // must refuse a symbol that comes from one of those.
  EXPECT_EQ(GetProcAddress(top, "DepEntry"), nullptr) << "found through what the library links";
  HMODULE dep = LoadLibraryA(FOUNDATION_DEP);
  ASSERT_NE(dep, nullptr);
  EXPECT_NE(GetProcAddress(dep, "DepEntry"), nullptr);
  FreeLibrary(dep);
  FreeLibrary(top);
}

TEST(Libraries, AMissingLibraryLoadsAsNothing) {
  EXPECT_EQ(LoadLibraryA("/nonexistent/x.so"), nullptr);
  EXPECT_EQ(LoadLibraryA(""), nullptr);
  // A null handle is refused by both calls, so the result of a failed load can be passed on
  // without a crash.
  EXPECT_EQ(GetProcAddress(nullptr, "x"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}
