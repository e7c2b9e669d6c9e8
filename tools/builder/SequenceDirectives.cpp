// The track directives of the text description, for the last sequence:
//
//   sequence-track DEPTH MODEL NAME [KEY=VALUE...]  a track: at depth 0 one
//                                 of the sequence's, at depth n a sub-track
//                                 of the last track at depth n - 1; keys:
//                                 param (parameter id), hidden, disabled
//                                 (lone keys), interpolation (0 step, 1
//                                 linear: real, colour and audio-effect
//                                 tracks, which write the word)
//   sequence-key FRAME LENGTH [stretch] CHANNEL=WORD,WORD...  a keyframe of
//                                 the last track written (so a track's keys
//                                 come before its sub-tracks): each channel
//                                 its number and its words (a word with a
//                                 '.' is written as a float's bits); real
//                                 and colour channels are VALUE,0,-1 (no
//                                 curve)
#include "builder/DescriptionDirectives.h"
#include "builder/GameBuilder.h"

#include "builder/ByteWriter.h"

#include <cstdint>
#include <cstdlib>

namespace {

using Track = GameSequenceTrackDesc;

// The last track at the depth (SIZE_MAX: the deepest), or null.
Track* LastAt(GameDescription* game, size_t depth)
{
    if (game->sequences.empty() || game->sequences.back().tracks.empty()) return nullptr;
    Track* t = &game->sequences.back().tracks.back();
    for (size_t d = 0; d < depth; ++d) {
        if (t->subTracks.empty()) return depth == SIZE_MAX ? t : nullptr;
        t = &t->subTracks.back();
    }
    return t;
}

bool Interpolated(const std::string& model)
{
    return model.ends_with("RealTrack") || model.ends_with("ColourTrack") || model.ends_with("AudioEffectTrack");
}

bool WithoutKeyframes(const std::string& model)
{
    return model.ends_with("ClipMaskTrack") || model.ends_with("ClipMask_Mask") ||
           model.ends_with("ClipMask_Subject") || model.ends_with("GroupTrack");
}

bool TrackDirective(const std::vector<std::string>& w, GameDescription* game, std::string* error)
{
    if (w.size() < 4) return *error = "'sequence-track' needs a depth, a model and a name", false;
    if (game->sequences.empty()) return *error = "'sequence-track' needs a sequence before it", false;
    const size_t depth = strtoul(w[1].c_str(), nullptr, 10);
    Track t;
    t.model = w[2];
    t.name = w[3];
    t.interpolated = Interpolated(t.model);
    t.keyframeSection = !WithoutKeyframes(t.model);
    for (const auto& [key, value] : Description_Keys(w, 4)) {
        if (key == "param") t.paramId = static_cast<int32_t>(strtol(value.c_str(), nullptr, 0));
        else if (key == "hidden" || key == "disabled") t.tags.emplace_back(key == "hidden" ? 1u : 2u, 0u);
        else if (key == "interpolation") t.interpolation = static_cast<uint32_t>(strtoul(value.c_str(), nullptr, 0));
        else return *error = "unknown sequence-track key '" + key + "'", false;
    }
    if (depth == 0) {
        game->sequences.back().tracks.push_back(std::move(t));
        return true;
    }
    Track* parent = LastAt(game, depth - 1);
    if (!parent) return *error = "'sequence-track' at depth " + w[1] + " has no track above it", false;
    parent->subTracks.push_back(std::move(t));
    return true;
}

uint32_t Word(const std::string& text)
{
    if (text.find('.') != std::string::npos) return Bytes_FloatBits(strtof(text.c_str(), nullptr));
    return static_cast<uint32_t>(strtoll(text.c_str(), nullptr, 0));
}

bool KeyDirective(const std::vector<std::string>& w, GameDescription* game, std::string* error)
{
    if (w.size() < 3) return *error = "'sequence-key' needs a frame and a length", false;
    Track* t = LastAt(game, SIZE_MAX);
    if (!t) return *error = "'sequence-key' needs a track before it", false;
    Track::Keyframe k;
    k.frame = strtof(w[1].c_str(), nullptr);
    k.length = strtof(w[2].c_str(), nullptr);
    for (size_t i = 3; i < w.size(); ++i) {
        if (w[i] == "stretch") {
            k.stretch = true;
            continue;
        }
        const size_t eq = w[i].find('=');
        if (eq == std::string::npos) return *error = "'sequence-key' channel '" + w[i] + "' is not CHANNEL=WORDS", false;
        Track::Channel c;
        c.words.push_back(Word(w[i].substr(0, eq)));
        for (size_t at = eq + 1; at <= w[i].size();) {
            const size_t comma = std::min(w[i].find(',', at), w[i].size());
            c.words.push_back(Word(w[i].substr(at, comma - at)));
            at = comma + 1;
        }
        k.channels.push_back(std::move(c));
    }
    t->keyframes.push_back(std::move(k));
    return true;
}

}  // namespace

bool SequenceTracks_ParseDirective(const std::vector<std::string>& w, GameDescription* game, bool* handled,
                                   std::string* error)
{
    const std::string& d = w[0];
    *handled = d == "sequence-track" || d == "sequence-key";
    if (!*handled) return true;
    return d == "sequence-track" ? TrackDirective(w, game, error) : KeyDirective(w, game, error);
}
