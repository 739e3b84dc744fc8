// A small command-line helper the permission tests run as another user (and with resource
// limits), so that real file-system permissions apply even when the tests run as root.
//
//   kelvo-state-helper save ROOT NAME [FILE_SIZE_LIMIT]   saveUserPreset, prints "status N MESSAGE"
//   kelvo-state-helper open ROOT                          constructs the store (install and sync)

#include "helpers/ParameterHost.h"
#include "state/PresetStore.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <iostream>

#include <sys/resource.h>

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.size() < 2)
    {
        std::cerr << "usage: kelvo-state-helper save|open ROOT [NAME [FILE_SIZE_LIMIT]]\n";
        return 64;
    }

    kelvo::test::ParameterHost host;
    host.setPlain (kelvo::params::ids::clampCeilDb, -7.5f);
    const juce::File root (args[1]);

    if (args[0] == "open")
    {
        PresetStore store (host.state, root);
        std::cout << "opened\n";
        return 0;
    }

    if (args[0] == "save" && args.size() >= 3)
    {
        PresetStore store (host.state, root);

        if (args.size() >= 4)
        {
            // Writing past the limit then fails with EFBIG instead of killing the process.
            std::signal (SIGXFSZ, SIG_IGN);
            const auto limit = static_cast<rlim_t> (args[3].getLargeIntValue());
            const rlimit fileSize { limit, limit };
            if (setrlimit (RLIMIT_FSIZE, &fileSize) != 0)
                return 65;
        }

        juce::String key;
        const auto result = store.saveUserPreset (args[2], key);
        std::cout << "status " << static_cast<int> (result.status) << " " << result.message << "\n";
        return 0;
    }

    std::cerr << "unknown command\n";
    return 64;
}
