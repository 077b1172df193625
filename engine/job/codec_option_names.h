// The one table that turns the codec option and flag names the program uses
// (option pages, disc targets, the encoder fields of the job) into what the
// installed codec library calls them. Constant data: any thread may read it.
// It holds no job and sets nothing; engine/job/codec_options.cpp applies it.
#pragma once

#include <cstddef>
#include <span>

enum class CodecOptionKind {
    kGeneric,       // an option of every codec context (avcodec's own option table)
    kPrivate,       // a private option of the encoders named in `encoders`
    kNoEquivalent,  // this codec library has nothing of that meaning
};

struct CodecOptionName {
    const char* name;      // as the program names it: pair names, old option and flag names
    CodecOptionKind kind;
    const char* option;    // the library's option; nullptr for kNoEquivalent
    // The value to give the option in place of the pair's own value, or
    // nullptr to pass the pair's value on. A leading "+" ORs a constant into a
    // flags option ("+mv4" into "flags", "+cbp_rd" into "mpv_flags").
    const char* fixed;
    const char* encoders;  // kPrivate: comma-separated encoder names that hold `option`
    // Old numeric values that this library names differently: value_names[v]
    // replaces the value text "v"; a nullptr entry means v has no equivalent.
    const char* const* value_names;
    int value_name_count;
    const char* note;      // kNoEquivalent: what became of it (written to the codec log)
};

// The entry of that exact name (case counts), or nullptr: a name outside the
// table is taken as the library's own option or constant name.
const CodecOptionName* FindCodecOptionName(const char* name);

// Every entry, for the tests that check the table against the installed encoders.
std::span<const CodecOptionName> CodecOptionNames();

// Translates a value text through entry.value_names. Returns `value` itself
// when the entry has no value names or the text is no whole number in range
// of them; nullptr when the old value has no equivalent.
const char* TranslateCodecOptionValue(const CodecOptionName& entry, const char* value);
