/*
 * Runs a program with its three standard streams on pipes, writes its input and collects its
 * output and error in one poll loop, then reaps it. The loop ends when both output pipes reach end
 * of file or after 120 seconds; a child still holding them open is killed and its status is -1. A
 * failed pipe or fork returns status -1 with no output.
 */
#include "tests/support/run_program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr auto kLimit = std::chrono::seconds(120);

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& input,
                      const std::vector<std::string>& environment) {
  ProgramRun run;
  // A program that ends without reading all its input must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  const auto closeAll = [&] {
    for (int* p : {in, out, err})
      for (int i = 0; i < 2; ++i)
        if (p[i] >= 0) ::close(p[i]);
  };
  // The dup2 copies do not carry O_CLOEXEC, so only descriptors 0, 1 and 2 survive the exec.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    closeAll();
    return run;
  }
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::vector<std::string> env = environment;  // copied before the fork: the child only execs
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    // putenv keeps the given pointer, so env must live until the exec, which it does in the child.
    for (std::string& e : env) ::putenv(e.data());
    ::execvp(argp[0], argp.data());
    ::_exit(127);
  }
  if (pid < 0) {  // it never ran: no status, and nothing to wait for
    closeAll();
    return run;
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Input, output and error all at once, so that neither side waits on a full pipe.
  std::size_t written = 0;
  int inFd = in[1];
  // With no input the write end is closed at once, and the child reads end of file instead of
  // waiting.
  if (input.empty()) {
    ::close(inFd);
    inFd = -1;
  } else {
    ::fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  bool outOpen = true, errOpen = true;
  while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
    // poll ignores a negative descriptor, so a finished stream drops out while the array keeps its
    // shape.
    pollfd fds[3] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}, {inFd, POLLOUT, 0}};
    if (::poll(fds, 3, 1000) < 0 && errno != EINTR) break;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      // A read of 0 (end of file) or an error marks that stream closed.
      if (n > 0) (i == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
      else (i == 0 ? outOpen : errOpen) = false;
    }
    if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(inFd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // With SIGPIPE ignored, a reader that has gone makes write fail, and input stops there.
      if (n < 0 || written == input.size()) {
        ::close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) ::close(inFd);
  ::close(out[0]);
  ::close(err[0]);
  if (outOpen || errOpen) ::kill(pid, SIGKILL);
  int status = 0;
  const bool waited = ::waitpid(pid, &status, 0) == pid;
  // A stream still open here means the deadline passed, so the status is -1 even if the killed
  // child had exited normally.
  run.status = waited && !(outOpen || errOpen) && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}
