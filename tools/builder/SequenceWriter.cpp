/*
 * Writes sequence descriptions as a binary SEQN chunk: a list of record offsets, the records, then
 * their texts. RecordWriter emits a record's words in file order and hands each text to a
 * SequenceTextWriter. The one from TextsAfter leaves a 0 word and remembers its place; Write later
 * puts the texts behind the last record and fills those words in. Offsets count from the start of
 * the whole buffer, so it must already hold everything that precedes the chunk.
 */
#include "builder/SequenceWriter.h"

#include "builder/ByteWriter.h"

namespace {

class RecordWriter {
public:
    RecordWriter(std::vector<uint8_t>* out, const SequenceTextWriter& text) : m_out(out), m_text(text) {}

    // Name, playback type, speed, speed type, length, origin, volume, two
    // reserved words, then messages, tracks, events and moments.
    void Sequence(const GameSequenceDesc& q)
    {
        m_text(q.name, false);
        Words({static_cast<uint32_t>(q.playbackType), Bytes_FloatBits(q.playbackSpeed),
               static_cast<uint32_t>(q.playbackSpeedType), Bytes_FloatBits(q.length),
               static_cast<uint32_t>(q.xorigin), static_cast<uint32_t>(q.yorigin), Bytes_FloatBits(q.volume), 0u,
               0u, static_cast<uint32_t>(q.messages.size())});
        // Message keyframes last 1 frame as written; one channel each.
        for (const auto& [frame, messages] : q.messages) {
            KeyframeHeader(frame, 1, false, 1);
            Words({0u, static_cast<uint32_t>(messages.size())});
            for (const std::string& m : messages) m_text(m, true);
        }
        Bytes_Put(m_out, static_cast<uint32_t>(q.tracks.size()));
        for (const GameSequenceTrackDesc& t : q.tracks) Track(t);
        Bytes_Put(m_out, static_cast<uint32_t>(q.events.size()));
        for (const auto& [event, function] : q.events) {
            Bytes_Put(m_out, static_cast<uint32_t>(event));
            m_text(function, true);
        }
        Bytes_Put(m_out, static_cast<uint32_t>(q.moments.size()));
        for (const auto& [frame, function] : q.moments) {
            KeyframeHeader(frame, 1, false, 1);
            // The second word tells whether a text word follows: a moment without a function
            // writes 0 and ends there.
            Words({0u, function.empty() ? 0u : 1u});
            if (!function.empty()) m_text(function, false);
        }
    }

private:
    void Words(std::initializer_list<uint32_t> words)
    {
        for (uint32_t w : words) Bytes_Put(m_out, w);
    }

    // Time, length, stretch, an unread word, the channel count.
    void KeyframeHeader(float frame, float length, bool stretch, size_t channels)
    {
        Words({Bytes_FloatBits(frame), Bytes_FloatBits(length), stretch ? 1u : 0u, 0u,
               static_cast<uint32_t>(channels)});
    }

    void Channel(const GameSequenceTrackDesc::Channel& c)
    {
        for (uint32_t w : c.words) Bytes_Put(m_out, w);
        if (c.text) m_text(*c.text, true);
        for (uint32_t w : c.wordsAfterText) Bytes_Put(m_out, w);
        if (c.curve) Curves_WriteBody(m_out, *c.curve, [this](const std::string& t) { m_text(t, true); });
    }

    // Pads the whole buffer to a multiple of 4 before the first word. The interpolation word
    // exists only for tracks marked interpolated, so a wrong flag shifts everything after it.
    void TrackKeyframes(const GameSequenceTrackDesc& t)
    {
        while (m_out->size() % 4) m_out->push_back(0);
        if (t.interpolated) Bytes_Put(m_out, t.interpolation);
        Bytes_Put(m_out, static_cast<uint32_t>(t.keyframes.size()));
        for (const GameSequenceTrackDesc::Keyframe& k : t.keyframes) {
            KeyframeHeader(k.frame, k.length, k.stretch, k.channels.size());
            for (const GameSequenceTrackDesc::Channel& c : k.channels) Channel(c);
        }
    }

    // Model and track name, parameter id, traits, apply-once, the three
    // counts, tags, owned resources, sub-tracks, keyframes.
    void Track(const GameSequenceTrackDesc& t)
    {
        m_text(t.model, true);
        m_text(t.name, true);
        Words({static_cast<uint32_t>(t.paramId), static_cast<uint32_t>(t.traits), t.applyOnce ? 1u : 0u,
               static_cast<uint32_t>(t.tags.size()), static_cast<uint32_t>(t.owned.size()),
               static_cast<uint32_t>(t.subTracks.size())});
        for (const auto& [kind, linked] : t.tags) {
            Bytes_Put(m_out, kind);
            // Only kind 0 carries a second word; for other kinds linked is dropped.
            if (kind == 0) Bytes_Put(m_out, linked);
        }
        // Counts curves, not owned entries: for VXAnimCurve, another kind, VXAnimCurve the curves
        // used are 0 and 1. at() throws if ownedCurves is too short.
        size_t curve = 0;
        for (const std::string& kind : t.owned) {
            m_text(kind, true);
            if (kind == "VXAnimCurve")
                Curves_WriteBody(m_out, t.ownedCurves.at(curve++), [this](const std::string& s) { m_text(s, true); });
        }
        // Whole subtrees come before this track's own keyframes.
        for (const GameSequenceTrackDesc& sub : t.subTracks) Track(sub);
        if (t.keyframeSection) TrackKeyframes(t);
    }

    std::vector<uint8_t>* m_out;
    const SequenceTextWriter& m_text;
};

// Texts laid out after the chunk's records; the words that point at them
// are patched then. A required empty text still gets its terminator.
class TextsAfter {
public:
    explicit TextsAfter(std::vector<uint8_t>* out) : m_out(out) {}
    // The returned function captures this, so the object must stay in place and outlive it.
    SequenceTextWriter Writer()
    {
        return [this](const std::string& text, bool optional) {
            if (!(optional && text.empty())) m_pending.emplace_back(m_out->size(), text);
            Bytes_Put(m_out, 0);
        };
    }
    void Write()
    {
        for (const auto& [at, text] : m_pending) {
            // The patched word is the position of the first character. From 200, "seq1" fills 200
            // to 203, its terminator 204 and padding 205 to 207, and the next text starts at 208.
            Bytes_Set(m_out, at, Bytes_Pos(m_out));
            m_out->insert(m_out->end(), text.begin(), text.end());
            m_out->push_back(0);
            while (m_out->size() % 4) m_out->push_back(0);
        }
    }

private:
    std::vector<uint8_t>* m_out;
    std::vector<std::pair<size_t, std::string>> m_pending;
};

}  // namespace

void Sequences_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameSequenceDesc>& sequences)
{
    const size_t chunkAt = out->size();
    out->insert(out->end(), {'S', 'E', 'Q', 'N', 0, 0, 0, 0});
    Bytes_Put(out, 1);
    Bytes_Put(out, static_cast<uint32_t>(sequences.size()));
    const size_t listAt = out->size();
    // Space for the offsets is reserved first, as a record's position is known only once the ones
    // before it are written. With the chunk at 100 and two sequences, the list is at 116 and the
    // first record at 124.
    out->resize(out->size() + 4 * sequences.size(), 0);
    TextsAfter texts(out);
    const SequenceTextWriter text = texts.Writer();
    for (size_t i = 0; i < sequences.size(); ++i) {
        Bytes_Set(out, listAt + 4 * i, Bytes_Pos(out));
        Sequences_WriteRecord(out, sequences[i], text);
    }
    texts.Write();
    // Has to follow texts.Write(), since the length covers the texts but not the 8 bytes of tag
    // and length.
    Bytes_Set(out, chunkAt + 4, static_cast<uint32_t>(out->size() - chunkAt - 8));
}

// Text words are complete only once the owner of the text writer has placed its texts, which is
// left to the caller.
void Sequences_WriteRecord(std::vector<uint8_t>* out, const GameSequenceDesc& q, const SequenceTextWriter& text)
{
    RecordWriter(out, text).Sequence(q);
}
