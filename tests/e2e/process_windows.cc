// Starts programs through CreateProcessW. The strings of the interface are
// UTF-8; the program receives its command line as UTF-16 and sees it in its
// own code page, as it would when started from a console.
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/windows_api.h"
#include "process.h"

namespace brennick {
namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) throw std::runtime_error("not UTF-8: " + text);
  std::wstring converted(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        converted.data(), length);
  return converted;
}

// One argument as the C runtime's command-line parser reads it back:
// backslashes are literal except before a quote.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring text = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    text.push_back(c);
  }
  text.append(2 * backslashes, L'\\');
  text.push_back(L'"');
  return text;
}

std::wstring commandLine(const std::wstring& program, const std::vector<std::string>& arguments) {
  std::wstring line = quoted(program);
  for (const std::string& argument : arguments) line += L" " + quoted(wide(argument));
  return line;
}

struct Pipe {
  HANDLE read = INVALID_HANDLE_VALUE;
  HANDLE write = INVALID_HANDLE_VALUE;
};

// The write end is inherited by the program, the read end stays here.
Pipe inheritablePipe() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Pipe pipe;
  if (!::CreatePipe(&pipe.read, &pipe.write, &inherit, 0) ||
      !::SetHandleInformation(pipe.read, HANDLE_FLAG_INHERIT, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  return pipe;
}

std::string drain(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    text.append(buffer, got);
  }
  ::CloseHandle(pipe);
  return text;
}

// A path that begins with '/' is one of the machine that built the tests;
// under wine its root is drive Z:.
std::wstring programPath(const std::string& program) {
  std::string path = program[0] == '/' ? "Z:" + program : program;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return wide(path);
}

// Under wine a start may fail for a moment when many programs start at once
// (the suite runs its tests in parallel); a program that is not there fails
// at once.
bool startProcess(const std::wstring& application, const std::wstring& line,
                  const std::wstring& directory, STARTUPINFOW& startup,
                  PROCESS_INFORMATION& process, DWORD& error) {
  for (int attempt = 1;; ++attempt) {
    std::wstring writable = line;  // CreateProcessW may write into the command line
    if (::CreateProcessW(application.c_str(), writable.data(), nullptr, nullptr, TRUE, 0, nullptr,
                         directory.c_str(), &startup, &process)) {
      return true;
    }
    error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || attempt == 5) {
      return false;
    }
    std::cerr << "CreateProcessW failed with error " << error << "; starting again\n";
    ::Sleep(200 * attempt);
  }
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory) {
  const std::wstring application = programPath(program);
  const std::wstring line = commandLine(application, arguments);
  const std::wstring directory = wide(workingDirectory);

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
  const Pipe out = inheritablePipe();
  const Pipe err = inheritablePipe();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  PROCESS_INFORMATION process{};
  DWORD startError = 0;
  const bool started = startProcess(application, line, directory, startup, process, startError);
  // Only the program may hold the write ends now, so the reads below end
  // when it does.
  ::CloseHandle(input);
  ::CloseHandle(out.write);
  ::CloseHandle(err.write);
  if (!started) {
    ::CloseHandle(out.read);
    ::CloseHandle(err.read);
    throw std::runtime_error("CreateProcessW failed for " + program + " (error " +
                             std::to_string(startError) + ")");
  }

  ProcessResult result;
  std::thread errors([&] { result.errors = drain(err.read); });
  result.output = drain(out.read);
  errors.join();
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  result.exitStatus = static_cast<int>(status);
  return result;
}

// GetExitCodeProcess hands over all 32 bits of the status.
int failureExitStatus() { return -1; }

std::string consoleText(const std::string& text) {
  std::string crlf;
  for (const char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

unsigned ansiCodePage() { return ::GetACP(); }

}  // namespace brennick
