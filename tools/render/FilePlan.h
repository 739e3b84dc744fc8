#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <map>
#include <system_error>

namespace kelvo::render
{
/** The one place that decides whether two paths name the same file: the path as the file system
    resolves it, with links and ".." followed as far as the path exists. Where file systems fold
    case by default (macOS, Windows) names that differ only in case are the same file; Linux file
    systems do not fold case, so there the resolved paths compare exactly.
*/
inline juce::String fileIdentity (const juce::File& file)
{
    const std::filesystem::path path (file.getFullPathName().toStdString());
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical (path, error);
    const auto identity = juce::String::fromUTF8 ((error ? path.lexically_normal() : resolved).string().c_str());
#if JUCE_MAC || JUCE_WINDOWS
    return identity.toLowerCase();
#else
    return identity;
#endif
}

/** The files a run reads and writes, checked before anything is written, so that no write
    replaces a file the run reads or a file another part of the run writes.
*/
class FilePlan
{
public:
    /** What a file to be written runs into, and whose it is (the path of an input, the owner
        given for an output).
    */
    struct Clash
    {
        enum class Kind
        {
            none,
            ownInput,
            input,
            output
        };
        Kind kind = Kind::none;
        juce::String with;

        bool isClear() const noexcept { return kind == Kind::none; }
    };

    /** A file the run reads. */
    void addInput (const juce::File& file)
    {
        if (file != juce::File())
            inputs.emplace (fileIdentity (file), file.getFullPathName());
    }

    /** Claims file for writing by owner, unless it is ownInput (the file that writer reads), an
        input of the run or a file claimed before; the clash then says which, and nothing is
        claimed.
    */
    Clash claimOutput (const juce::File& file, const juce::String& owner, const juce::File& ownInput = {})
    {
        const auto identity = fileIdentity (file);
        if (ownInput != juce::File() && fileIdentity (ownInput) == identity)
            return { Clash::Kind::ownInput, ownInput.getFullPathName() };
        if (const auto input = inputs.find (identity); input != inputs.end())
            return { Clash::Kind::input, input->second };
        if (const auto output = outputs.find (identity); output != outputs.end())
            return { Clash::Kind::output, output->second };
        outputs.emplace (identity, owner);
        return {};
    }

private:
    std::map<juce::String, juce::String> inputs, outputs; // by identity: the path, the owner
};
} // namespace kelvo::render
