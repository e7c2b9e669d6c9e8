// Writes animation curve records and the ACRV chunk.
#include "builder/CurveWriter.h"

#include "builder/ByteWriter.h"

namespace {

// Names are written after the records; the words that point at them are
// patched then.
struct PendingText {
    // An index into the output, not a pointer, because appending can move the vector's storage.
    size_t at;
    std::string text;
};

void PutText(std::vector<uint8_t>* out, const std::string& text, std::vector<PendingText>* pending)
{
    // An empty text queues nothing and its word stays 0; the word itself is still written, so the
    // fields after it keep their places.
    if (!text.empty()) pending->push_back({out->size(), text});
    Bytes_Put(out, 0);
}

void WriteTexts(std::vector<uint8_t>* out, const std::vector<PendingText>& pending)
{
    for (const PendingText& p : pending) {
        Bytes_Set(out, p.at, Bytes_Pos(out));
        out->insert(out->end(), p.text.begin(), p.text.end());
        out->push_back(0);
        while (out->size() % 4) out->push_back(0);
    }
}

}  // namespace

void Curves_WriteRecord(std::vector<uint8_t>* out, const GameCurveDesc& curve)
{
    // The queue collects the curve's and the channels' names, so the record stays in one piece and
    // its texts follow the last point. Equal names are stored once per use.
    std::vector<PendingText> texts;
    const auto text = [&](const std::string& t) { PutText(out, t, &texts); };
    text(curve.name);
    Curves_WriteBody(out, curve, text);
    WriteTexts(out, texts);
}

// The text callback must append exactly one word to out for each call, since the channel's type,
// iterations and point count are written straight after it.
void Curves_WriteBody(std::vector<uint8_t>* out, const GameCurveDesc& curve,
                      const std::function<void(const std::string&)>& text)
{
    Bytes_Put(out, 0);
    Bytes_Put(out, static_cast<uint32_t>(curve.channels.size()));
    for (const GameCurveChannelDesc& c : curve.channels) {
        text(c.name);
        for (int32_t v : {c.type, c.iterations, static_cast<int32_t>(c.points.size())})
            Bytes_Put(out, static_cast<uint32_t>(v));
        for (const GameCurvePointDesc& p : c.points)
            for (float f : {p.x, p.value, p.inX, p.inY, p.outX, p.outY}) Bytes_Put(out, Bytes_FloatBits(f));
    }
}

void Curves_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameCurveDesc>& curves)
{
    out->insert(out->end(), {'A', 'C', 'R', 'V'});
    const uint32_t sizeAt = Bytes_Pos(out);
    Bytes_Put(out, 0);
    Bytes_Put(out, 1);
    Bytes_Put(out, static_cast<uint32_t>(curves.size()));
    const uint32_t list = Bytes_Pos(out);
    for (size_t i = 0; i < curves.size(); ++i) Bytes_Put(out, 0);
    for (size_t i = 0; i < curves.size(); ++i) {
        if (curves[i].unused) continue;
        // Taken at the current end, which is behind the previous record's texts.
        Bytes_Set(out, list + 4 * i, Bytes_Pos(out));
        Curves_WriteRecord(out, curves[i]);
    }
    Bytes_Set(out, sizeAt, Bytes_Pos(out) - sizeAt - 4);
}
