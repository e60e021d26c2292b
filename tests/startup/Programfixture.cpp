/*
 * Starts the built program as a child process and drives it from outside: through its window
 * messages, through the X server and through xdotool. TProgram holds one child and its log, and
 * its destructor kills and reaps a child that is still recorded. The X helpers open a connection
 * for each call and wait for no window, so MainXWindow polls FindXWindow. SetUp must run before a
 * start, because it sets the environment that the child inherits and installs the folder that
 * Start takes the program from.
 */
#include "tests/startup/Programfixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/Messages.h"

extern char** environ;

namespace programtest {

namespace {

pid_t Spawn(const std::vector<std::string>& args, const std::string& folder, const std::string& log) {
  // posix_spawnp wants writable char pointers, so argv points into this copy. The copy has to stay
  // alive and unchanged until the spawn returns, and the null at the end closes the list.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  if (!log.empty()) {
    // The open on descriptor 1 has to come before the dup2. Descriptor 2 then shares that one open
    // file, and both streams land in the log in the order they were written.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = -1;
  // A name without a slash, such as "xdotool", is looked up in PATH, and one with a slash is used
  // as it is. A failed spawn gives -1, which callers test with > 0.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// One connection to the X server the test runs under.
class TXConnection {
public:
  TXConnection() : FConnection(xcb_connect(nullptr, nullptr)) {}
  ~TXConnection() {
    // A round trip first: the server may drop requests it has not read when the connection closes.
    std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    xcb_disconnect(FConnection);
  }
  TXConnection(const TXConnection&) = delete;
  TXConnection& operator=(const TXConnection&) = delete;

  bool Usable() const { return !xcb_connection_has_error(FConnection); }
  xcb_connection_t* Get() const { return FConnection; }
  xcb_window_t Root() const { return xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root; }

  xcb_atom_t Atom(const char* name) const {
    auto* reply = xcb_intern_atom_reply(
        FConnection, xcb_intern_atom(FConnection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }

  std::string Property(xcb_window_t window, xcb_atom_t property) const {
    // The length 1024 counts 32-bit units, so at most 4096 bytes of the value are read. A property
    // that is not set gives an empty string.
    auto* reply = xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    std::string value;
    if (reply)
      value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                   static_cast<size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return value;
  }

  std::vector<xcb_window_t> TopLevelWindows() const {
    std::vector<xcb_window_t> windows;
    auto* reply = xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, Root()), nullptr);
    if (!reply) return windows;
    const xcb_window_t* children = xcb_query_tree_children(reply);
    windows.assign(children, children + xcb_query_tree_children_length(reply));
    std::free(reply);
    return windows;
  }

private:
  xcb_connection_t* FConnection;
};

}  // namespace

TProgram::TProgram(const std::string& program, const std::string& folder, std::vector<std::string> args,
                   const std::string& log)
    : FLog(log) {
  // The program's own path becomes argv[0], so args holds only what follows it.
  args.insert(args.begin(), program);
  FPid = Spawn(args, folder, log);
}

TProgram::~TProgram() {
  if (FPid > 0) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
}

int TProgram::ExitCode(std::chrono::milliseconds within) {
  if (FPid <= 0) return -1;
  for (auto end = std::chrono::steady_clock::now() + within;;) {
    int status = 0;
    if (waitpid(FPid, &status, WNOHANG) == FPid) {
      // The child has been reaped and its pid may be given to another process, so it is forgotten
      // here. The destructor then kills nothing, and a second ExitCode returns -1 at once.
      FPid = -1;
      // A child that SIGKILL (9) ended gives 128 + 9 = 137, and one that returned 3 gives 3.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(10ms);
  }
}

bool TProgram::Running() { return FPid > 0 && waitpid(FPid, nullptr, WNOHANG) == 0; }

std::string TProgram::Log() const { return testsupport::ReadTextFile(FLog); }

unsigned long FindXWindow(const std::string& title) {
  TXConnection x;
  if (!x.Usable()) return 0;
  const xcb_atom_t netName = x.Atom("_NET_WM_NAME");
  for (xcb_window_t window : x.TopLevelWindows())
    if (x.Property(window, netName) == title || x.Property(window, XCB_ATOM_WM_NAME) == title) return window;
  return 0;
}

void RequestXWindowClose(unsigned long window) {
  TXConnection x;
  ASSERT_TRUE(x.Usable());
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(window);
  event.type = x.Atom("WM_PROTOCOLS");
  event.data.data32[0] = x.Atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // With no event mask the server sends the event to the client that created the window. The
  // request may still be buffered here; the round trip in x's destructor pushes it out.
  xcb_send_event(x.Get(), 0, static_cast<xcb_window_t>(window), XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
}

void ClickXWindow(unsigned long window, int x, int y) {
  // --sync holds xdotool back until the pointer has moved, so that the click lands at the new
  // place.
  const pid_t pid = Spawn({"xdotool", "mousemove", "--sync", "--window", std::to_string(window), std::to_string(x),
                           std::to_string(y), "click", "1"},
                          "", "");
  ASSERT_GT(pid, 0) << "xdotool could not be started";
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "xdotool failed";
}

void ProgramTest::SetUp() {
  SessionTest::SetUp();
  setenv("TAVLIK_SIMULATE", "W25X40", 1);
  InstallProgram(Program);
  testsupport::MakeFolder(Work);
}

void ProgramTest::InstallProgram(const std::string& folder) {
  // Only the parent is made here, since the copy creates the folder itself. Taking the settings
  // file out afterwards lets a test begin without stored settings or write its own.
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
  std::filesystem::copy(testsupport::BuiltBinFolder(), folder, std::filesystem::copy_options::recursive);
  std::filesystem::remove(folder + "/Tavlik.ini");
  Program = folder;
}

std::unique_ptr<TProgram> ProgramTest::Start(std::vector<std::string> args) {
  return std::make_unique<TProgram>(Program + "/Tavlik", Work, std::move(args),
                                    Folder / ("start" + std::to_string(++Starts) + ".log"));
}

std::unique_ptr<TProgram> ProgramTest::StartFirst(std::vector<std::string> args) {
  auto first = Start(std::move(args));
  for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
    if (FindWindowA(nullptr, "KOLT Isp Tools")) return first;
    // A program that has already ended cannot show a window, so the wait stops early and the
    // failure carries its log.
    if (!first->Running()) break;
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "the main window did not come up: " << first->Log();
  return first;
}

int ProgramTest::CloseFirst(TProgram& first) {
  SendMessageA(FindWindowA(nullptr, "KOLT Isp Tools"), WM_CLOSE, 0, 0);
  return first.ExitCode();
}

unsigned long ProgramTest::MainXWindow() {
  for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
    if (unsigned long window = FindXWindow("KOLT Isp Tools")) return window;
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "no X window titled KOLT Isp Tools";
  return 0;
}

std::string ProgramTest::Settings() const { return testsupport::ReadTextFile(SettingsFile()); }

testsupport::Bytes RandomImage(size_t size) {
  // The seed is fixed, so equal sizes give equal images, and a shorter image is the beginning of a
  // longer one.
  std::mt19937 random(7);
  testsupport::Bytes image(size);
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  return image;
}

}  // namespace programtest
