#pragma once

#include <juce_core/juce_core.h>

#include <pwd.h>
#include <unistd.h>

namespace kelvo::test
{
/** How a test starts a program as an ordinary user, to whom file permissions apply. Run as root
    (as CI runs the tests), the program goes through setpriv (util-linux) as "nobody"; run as any
    other user, it runs as that user. */
struct RunAsNobody
{
    juce::StringArray commandPrefix; // the words before the program's own: empty unless root
    juce::String skipReason; // why the test cannot run a program as an ordinary user, or empty

    bool dropsToNobody() const { return ! commandPrefix.isEmpty(); }
};

/** The program's path in the first PATH folder that holds it, or empty. */
inline juce::String findProgramOnPath (const char* name)
{
    for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"), ":", ""))
        if (juce::File::isAbsolutePath (dir) && juce::File (dir).getChildFile (name).existsAsFile())
            return juce::File (dir).getChildFile (name).getFullPathName();
    return {};
}

inline RunAsNobody runAsNobody()
{
    RunAsNobody run;
    if (geteuid() != 0)
        return run;

    if (getpwnam ("nobody") == nullptr)
    {
        run.skipReason = "running as root and there is no 'nobody' user to check permissions as";
        return run;
    }
    const auto setpriv = findProgramOnPath ("setpriv");
    if (setpriv.isEmpty())
    {
        run.skipReason = "running as root and setpriv (util-linux) is missing, so permissions cannot be checked";
        return run;
    }
    run.commandPrefix = { setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups" };
    return run;
}
} // namespace kelvo::test
