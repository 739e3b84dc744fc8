// The plug-in's editor on an X server where no window manager has run and no other client has
// connected: the window-manager atoms the framework needs do not exist there until the plug-in
// creates them. The host runs as a child on a private Xvfb, so this process (which creates the
// atoms on its own display for its own windows) cannot create them for it; the host creates them
// for its own window only after the plug-in has loaded (kelvo-fresh-server-host).

#include "helpers/BuiltPaths.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr int startTimeoutMs = 20000;
constexpr int hostTimeoutMs = 120000;

juce::File findOnPath (const char* program)
{
    juce::StringArray folders;
    folders.addTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin"), ":", {});
    for (const auto& folder : folders)
        if (const auto candidate = juce::File (folder).getChildFile (program); folder.startsWith ("/") && candidate.existsAsFile())
            return candidate;
    return {};
}

/** A private Xvfb on the first free display, with nothing connected to it; stopped on destruction. */
class PrivateXServer
{
public:
    PrivateXServer()
    {
        const auto xvfb = findOnPath ("Xvfb");
        int ready[2] {};
        if (! xvfb.existsAsFile() || pipe (ready) != 0)
            return;

        // Xvfb writes the display number it took to this descriptor once it accepts connections.
        const auto readyFd = std::to_string (ready[1]);
        const auto path = xvfb.getFullPathName().toStdString();
        pid = fork();
        if (pid == 0)
        {
            close (ready[0]);
            const int devNull = open ("/dev/null", O_RDWR);
            dup2 (devNull, STDOUT_FILENO);
            dup2 (devNull, STDERR_FILENO);
            execl (path.c_str(), "Xvfb", "-displayfd", readyFd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24", static_cast<char*> (nullptr));
            _exit (127);
        }
        close (ready[1]);

        std::string number;
        pollfd readable { ready[0], POLLIN, 0 };
        char c = 0;
        while (pid > 0 && poll (&readable, 1, startTimeoutMs) == 1 && read (ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close (ready[0]);
        if (c == '\n' && ! number.empty())
            name = ":" + number;
    }

    ~PrivateXServer()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    std::string name; // ":N" once the server runs
    pid_t pid = -1;

    JUCE_DECLARE_NON_COPYABLE (PrivateXServer)
};

struct HostRun
{
    bool finished = false;
    int status = 0;
    juce::String output;
};

/** Runs the bare host for format with DISPLAY and HOME (and the folders derived from it) replaced. */
HostRun runHost (const char* format, const std::string& display, const juce::File& home)
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable (*entry);
        const auto nameLength = variable.find ('=');
        const auto varName = variable.substr (0, nameLength);
        if (varName != "DISPLAY" && varName != "XAUTHORITY" && varName != "HOME" && varName != "XDG_CONFIG_HOME" && varName != "XDG_DATA_HOME")
            variables.push_back (variable);
    }
    const auto homePath = home.getFullPathName().toStdString();
    variables.push_back ("DISPLAY=" + display);
    variables.push_back ("HOME=" + homePath);
    variables.push_back ("XDG_CONFIG_HOME=" + homePath + "/.config");
    variables.push_back ("XDG_DATA_HOME=" + homePath + "/.local/share");
    std::vector<char*> environment;
    for (auto& variable : variables)
        environment.push_back (variable.data());
    environment.push_back (nullptr);

    const auto log = home.getChildFile ("host.log");
    const auto logPath = log.getFullPathName().toStdString();
    std::string hostPath (kelvo::test::built::freshServerHostPath);
    std::string formatArgument (format);
    char* const arguments[] { hostPath.data(), formatArgument.data(), nullptr };

    HostRun run;
    const pid_t host = fork();
    if (host < 0)
        return run;
    if (host == 0)
    {
        const int logFd = open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2 (logFd, STDOUT_FILENO);
        dup2 (logFd, STDERR_FILENO);
        execve (hostPath.c_str(), arguments, environment.data());
        _exit (127);
    }

    for (int waitedMs = 0; waitedMs < hostTimeoutMs && ! run.finished; waitedMs += 20)
    {
        run.finished = waitpid (host, &run.status, WNOHANG) == host;
        if (! run.finished)
            juce::Thread::sleep (20);
    }
    if (! run.finished)
    {
        kill (host, SIGKILL);
        waitpid (host, nullptr, 0);
    }
    run.output = log.loadFileAsString();
    return run;
}

class FreshXServer : public ::testing::TestWithParam<const char*>
{
};

TEST_P (FreshXServer, HostOpensAndClosesTheEditor)
{
    const auto testHome = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    ASSERT_TRUE (testHome.getFullPathName().contains ("kelvo-test-home"));
    const auto home = testHome.getChildFile (juce::String ("fresh-server-") + GetParam());
    ASSERT_TRUE (home.deleteRecursively() && home.createDirectory());

    PrivateXServer server;
    ASSERT_FALSE (server.name.empty()) << "Xvfb did not start";

    const auto run = runHost (GetParam(), server.name, home);
    ASSERT_TRUE (run.finished) << "the host hung; its output:\n"
                               << run.output;
    EXPECT_TRUE (WIFEXITED (run.status) && WEXITSTATUS (run.status) == 0)
        << "status " << run.status << "; the host's output:\n"
        << run.output;
    EXPECT_FALSE (run.output.contains ("BadAtom")) << run.output;
    home.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Formats, FreshXServer, ::testing::Values ("VST3", "LV2"), [] (const auto& test) { return std::string (test.param); });
} // namespace
