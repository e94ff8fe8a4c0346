// A stand-in for FFmpeg or FFprobe in tests, the same on every platform. What it does is
// read from "<its own path>.json" beside it; without that file it answers as the real tools
// do when run without arguments: "<its name> version test" on standard error, exit code 1.
//
//   {
//     "stdout": "text", "stderr": "text", "exit": 0,
//     "sleep_ms": 20000,                     // before it prints
//     "ignore_terminate": true,              // a polite stop request does not end it
//     "run": ["/usr/bin/ffmpeg", "-re"],     // instead: run this, with the arguments it got
//                                            // appended, and end as that ends
//     "run_when_last_ends_with": ".partial.mov"  // ... only when the last argument ends so
//   }
//
// On POSIX systems "run" replaces this process, so a test that stops "FFmpeg" stops the
// real one. Copies of the program (under names such as "ffmpeg" or "ffprobe.exe") each
// carry their own file.

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace {

#ifdef _WIN32
std::string utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::wstring wide(const std::string& text) {
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size);
    return out;
}

// One argument quoted the way the C runtime reads it back.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}
#endif

// The path this program was started from; "" when the system cannot say.
std::string ownPath() {
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD size = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    return utf8(buffer.substr(0, size));
#elif defined(__APPLE__)
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0)
        return {};
    return std::string(buffer.c_str());
#else
    std::string buffer(4096, '\0');
    const ssize_t size = readlink("/proc/self/exe", buffer.data(), buffer.size());
    return size > 0 ? buffer.substr(0, size_t(size)) : std::string();
#endif
}

std::string baseName(const std::string& path) {
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

nlohmann::json behaviour(const std::string& self) {
#ifdef _WIN32
    std::ifstream file(wide(self + ".json").c_str(), std::ios::binary);
#else
    std::ifstream file(self + ".json", std::ios::binary);
#endif
    if (!file)
        return nlohmann::json::object();
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    nlohmann::json orders = nlohmann::json::parse(text, nullptr, false);
    if (orders.is_discarded() || !orders.is_object()) {
        std::fprintf(stderr, "fake tool: cannot read %s.json\n", self.c_str());
        std::exit(97);
    }
    return orders;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Runs `command` and ends as it ends; does not return.
[[noreturn]] void runInstead(const std::vector<std::string>& command) {
#ifdef _WIN32
    std::wstring line;
    for (const std::string& arg : command)
        line += (line.empty() ? L"" : L" ") + quoted(wide(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "fake tool: cannot run %s\n", command.front().c_str());
        std::exit(98);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    std::exit(int(code));
#else
    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv.front(), argv.data());
    std::fprintf(stderr, "fake tool: cannot run %s\n", command.front().c_str());
    std::exit(98);
#endif
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    // The wide command line: paths outside the ANSI code page survive.
    int count = 0;
    LPWSTR* wideArgs = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i)
        args.push_back(utf8(wideArgs[i]));
    (void)argc;
    (void)argv;
#else
    args.assign(argv + 1, argv + argc);
#endif
    const std::string self = ownPath();
    const nlohmann::json orders = behaviour(self);

    if (orders.value("ignore_terminate", false))
        std::signal(SIGTERM, SIG_IGN);

    if (orders.contains("run")) {
        const std::string when = orders.value("run_when_last_ends_with", std::string());
        if (when.empty() || (!args.empty() && endsWith(args.back(), when))) {
            std::vector<std::string> command = orders["run"].get<std::vector<std::string>>();
            command.insert(command.end(), args.begin(), args.end());
            runInstead(command);
        }
    }

    const int sleepMs = orders.value("sleep_ms", 0);
    if (sleepMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    const std::string out = orders.value("stdout", std::string());
    const std::string err = orders.value("stderr", baseName(self) + " version test\n");
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    std::fflush(stderr);
    return orders.value("exit", 1);
}
