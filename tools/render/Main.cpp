#include "RenderCommand.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <iostream>

int main (int argc, char* argv[])
{
    // Past a file size limit (ulimit -f) a write then fails, and the render reports it and removes
    // its temporary file, instead of the process ending with the file half written.
    std::signal (SIGXFSZ, SIG_IGN);

    const juce::ScopedJuceInitialiser_GUI juceInit;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return kelvo::render::run (args, std::cout, std::cerr);
}
