/*
 * Builds the text of a measurement query and decodes the reply to it. The reply is a run of
 * sections without names, so l_FetchText and l_DecodeMeasurements must treat the selected
 * quantities in the same order, the unit first. A cursor moves through the reply: NextUnit and
 * NextSection each take one section, and ReadArray, ReadScalar or ReadSamples reads it as binary
 * or text. l_ResetMeasurements has to run before l_DecodeMeasurements, which overwrites only what
 * was selected and appends samples. Failures are thrown, and what was decoded before them stays in
 * the result.
 */
#include "RQ6713InstrumentDriver/src/RQ6713Commands.h"

#include "RQ6713InstrumentDriver/src/RQ6713Failure.h"

#include "RQ6713InstrumentDriver/src/RQ6713ReplyNumbers.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace KSV::Instrument {

namespace {

using ReplyNumbers::As;
using ReplyNumbers::Error;

const char* const kNoToken = "Could not find next token";
const char* const kInvalidFormat = "Invalid answer format";
const char* const kShortSection = "Section shorter than a value";

using tRange = std::pair<const char*, const char*>;

// One section of a fetch reply: a definite-length block or a text list.
struct sSection {
    bool binary = false;
    // Both point into the reply, so a section is usable only while the reply's bytes stay in
    // place.
    const char* first = nullptr;
    const char* last = nullptr;
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(first); }
    std::size_t Size() const { return std::size_t(last - first); }
};

// The next section; a block's own length decides where it ends, even when
// its data holds a ";", and the one separator after it is skipped. The block
// is looked for first, so that its data is not searched for a separator.
sSection NextSection(CRQ6713Protocol::sReplyCursor& cursor) {
    // Blanks are skipped on a copy: if no block follows, l_NextToken still starts from the
    // cursor's own position.
    const char* start = cursor.position;
    while (start < cursor.last && ReplyNumbers::IsBlank(*start))
        ++start;
    sSection section;
    std::size_t header = 0, length = 0;
    if (CRQ6713Protocol::l_ParseBlockHeader(start, cursor.last, header, length)) {
        section.binary = true;
        section.first = start + header;
        section.last = section.first + length;
        // The cursor jumps by the block's length instead of searching. The separator is optional,
        // because the last block of a reply may have none after it.
        cursor.position = section.last;
        if (cursor.position < cursor.last && *cursor.position == ';')
            ++cursor.position;
        return section;
    }
    if (!CRQ6713Protocol::l_NextToken(cursor, ';', section.first, section.last))
        throw Error(kNoToken, RQ6713_LOCATION);
    return section;
}

CRQ6713Protocol::eUnit NextUnit(CRQ6713Protocol::sReplyCursor& cursor) {
    const char *tokenFirst = nullptr, *tokenLast = nullptr;
    if (!CRQ6713Protocol::l_NextToken(cursor, ';', tokenFirst, tokenLast))
        throw Error(kNoToken, RQ6713_LOCATION);
    // A start value only; it is returned only after l_ParseUnit has succeeded.
    CRQ6713Protocol::eUnit unit = CRQ6713Protocol::T;
    if (!CRQ6713Protocol::l_ParseUnit(std::string(tokenFirst, tokenLast), unit))
        throw Error("Could not parse units", RQ6713_LOCATION);
    return unit;
}

std::vector<tRange> TextItems(const sSection& section) {
    return CRQ6713Protocol::l_SplitRanges(section.first, section.last, ',');
}

// A per-measurement array: value i to entry i. A shorter section leaves the
// last entries at their start values; values beyond the entries are dropped.
template <typename T>
void ReadArray(const sSection& section, std::size_t entries, std::size_t width,
               const std::function<T(const uint8_t*)>& fromBinary, const std::function<void(std::size_t, T)>& store) {
    if (section.binary) {
        // Whole values only, and no more than there are entries: 20 bytes of 8-byte values for 3
        // entries store 2, and the last 4 bytes are ignored.
        const std::size_t values = std::min(entries, section.Size() / width);
        for (std::size_t i = 0; i < values; ++i)
            store(i, fromBinary(section.Bytes() + i * width));
        return;
    }
    const auto items = TextItems(section);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Items beyond the entries are converted too, so a malformed surplus item still fails the
        // reply.
        const T value = As<T>(items[i].first, items[i].second, kInvalidFormat, RQ6713_LOCATION);
        if (i < entries)
            store(i, value);
    }
}

// Takes the first value of the section and ignores later ones. A section too short for one value
// throws, where ReadArray would keep the start values. Callers name T, since it cannot be deduced
// from a lambda passed as std::function.
template <typename T>
T ReadScalar(const sSection& section, std::size_t width, const std::function<T(const uint8_t*)>& fromBinary) {
    if (section.binary) {
        if (section.Size() < width)
            throw Error(kShortSection, RQ6713_LOCATION);
        return fromBinary(section.Bytes());
    }
    const auto items = TextItems(section);
    if (items.empty())
        throw Error(kShortSection, RQ6713_LOCATION);
    return As<T>(items[0].first, items[0].second, kInvalidFormat, RQ6713_LOCATION);
}

// A sample array: its leading values to the heads, the rest to samples.
void ReadSamples(const sSection& section, std::initializer_list<float*> heads, std::vector<float>& samples) {
    // head keeps its place between the calls of take: 10, 20, 30, 40 with two heads stores 10 and
    // 20 in them and appends 30 and 40. With fewer values than heads, the remaining heads keep
    // what they had.
    auto head = heads.begin();
    const auto take = [&](float value) {
        if (head != heads.end())
            **head++ = value;
        else
            samples.push_back(value);
    };
    if (section.binary) {
        samples.reserve(samples.size() + section.Size() / 4);
        // A remainder of one to three bytes is ignored.
        for (std::size_t at = 0; at + 4 <= section.Size(); at += 4)
            take(CRQ6713Protocol::l_BinaryToFloat(section.Bytes() + at));
    } else {
        for (const auto& [first, last] : TextItems(section))
            take(As<float>(first, last, kInvalidFormat, RQ6713_LOCATION));
    }
}

// Floats are read without swapHalves, which in this decoder applies to doubles alone.
float BinaryFloat(const uint8_t* b) { return CRQ6713Protocol::l_BinaryToFloat(b); }

} // namespace

// With count 5 and only flux and ifr selected, the text is :UNIT?;:FETC:ARR:FLUX?
// 5;:FETC:SCAL:IFR?
std::string CRQ6713Commands::l_FetchText(uint32_t count, const sFetchSelection& s) {
    const std::string n = std::to_string(count);
    std::string text = ":UNIT?";
    // The order of this table and the two below is the order in which l_DecodeMeasurements reads
    // the sections; a change on one side alone would put values into the wrong fields.
    const std::pair<bool, const char*> arrays[] = {
        {s.fetchFlux, "FLUX"}, {s.fetchSigma, "SIGM"}, {s.fetchUniformity, "UNIF"}, {s.fetchChannel, "CHAN"},
        {s.fetchTime, "TIM"},  {s.fetchStatus, "STAT"}, {s.fetchVlm, "VLM"},
    };
    for (const auto& [selected, name] : arrays)
        if (selected)
            text += std::string(";:FETC:ARR:") + name + "? " + n;
    const std::pair<bool, const char*> scalars[] = {{s.fetchIfr, "IFR"}, {s.fetchRel, "REL"}, {s.fetchRffr, "RFFR"}};
    for (const auto& [selected, name] : scalars)
        if (selected)
            text += std::string(";:FETC:SCAL:") + name + "?";
    const std::pair<uint32_t, const char*> samples[] = {
        {s.nmrsCount, "NMRS"}, {s.fftbCount, "FFTB"}, {s.specCount, "SPEC"}, {s.fitCount, "FIT"}};
    for (const auto& [points, name] : samples)
        if (points)
            text += std::string(";:FETC:ARR:") + name + "? " + std::to_string(points);
    return text;
}

void CRQ6713Commands::l_ResetMeasurements(sFetchedMeasurements& r) {
    // The vectors keep their room for the next fetch.
    r.entries.clear();
    // NaN marks a value as not fetched, which a 0 could not tell from a measured 0.
    r.ifr = r.rffr = sFetchedMeasurements::kNoValue;
    r.rel = r.nmrsHead = r.fftbHead = r.specHead1 = r.specHead2 = r.fitHead = sFetchedMeasurements::kNoSample;
    // ReadSamples appends, so samples left from an earlier fetch would come before the new ones.
    r.nmrs.clear();
    r.fftb.clear();
    r.spec.clear();
    r.fit.clear();
}

void CRQ6713Commands::l_DecodeMeasurements(const char* first, const char* last, uint32_t count,
                                           const sFetchSelection& s, bool swapHalves, sFetchedMeasurements& r,
                                           eUnit& unit) {
    sReplyCursor cursor{first, last, first};
    unit = NextUnit(cursor);

    const bool anyArray =
        s.fetchFlux || s.fetchSigma || s.fetchUniformity || s.fetchChannel || s.fetchTime || s.fetchStatus || s.fetchVlm;
    // Each entry starts at its defaults, which remain where a section is short. With no array
    // selected, entries is left as the caller reset it.
    if (anyArray)
        r.entries.assign(count, sMeasurementEntry());
    // The stores below write through this reference by an index kept under n, so entries must not
    // shrink from here on.
    auto& e = r.entries;
    const std::size_t n = e.size();

    if (s.fetchFlux)
        ReadArray<double>(NextSection(cursor), n, 8, [swapHalves](const uint8_t* b) { return l_BinaryToDouble(b, swapHalves); },
                          [&e](std::size_t i, double v) { e[i].flux = v; });
    if (s.fetchSigma)
        ReadArray<float>(NextSection(cursor), n, 4, BinaryFloat, [&e](std::size_t i, float v) { e[i].sigma = v; });
    if (s.fetchUniformity)
        ReadArray<float>(NextSection(cursor), n, 4, BinaryFloat, [&e](std::size_t i, float v) { e[i].uniformity = v; });
    if (s.fetchChannel) {
        const sSection section = NextSection(cursor);
        // A channel has a varying number of ports, so it needs its own decoders instead of
        // ReadArray with its fixed width.
        tChannelList channels = section.binary ? l_BytesToChannelList(section.Bytes(), section.Size())
                                                     : l_ParseChannelList(section.first, section.last);
        // Entries beyond the channels keep an empty channel: the caller
        // tells them from measured ones by it.
        for (std::size_t i = 0; i < std::min(n, channels.size()); ++i)
            e[i].channel = std::move(channels[i]);
    }
    if (s.fetchTime)
        ReadArray<uint64_t>(NextSection(cursor), n, 8, l_BinaryToUInt64, [&e](std::size_t i, uint64_t v) { e[i].time = v; });
    // Status goes through uint64_t and is cut to its low 8 bits: text 257 is stored as 1, while a
    // block holds one byte per entry.
    if (s.fetchStatus)
        ReadArray<uint64_t>(NextSection(cursor), n, 1, [](const uint8_t* b) { return uint64_t(*b); },
                            [&e](std::size_t i, uint64_t v) { e[i].status = static_cast<uint8_t>(v & 0xFF); });
    if (s.fetchVlm)
        ReadArray<uint32_t>(NextSection(cursor), n, 4, l_BinaryToUInt32, [&e](std::size_t i, uint32_t v) { e[i].vlm = v; });

    const auto toDouble = [swapHalves](const uint8_t* b) { return l_BinaryToDouble(b, swapHalves); };
    if (s.fetchIfr)
        r.ifr = ReadScalar<double>(NextSection(cursor), 8, toDouble);
    if (s.fetchRel)
        r.rel = ReadScalar<float>(NextSection(cursor), 4, BinaryFloat);
    if (s.fetchRffr)
        r.rffr = ReadScalar<double>(NextSection(cursor), 8, toDouble);

    // The leading values are taken apart in both forms alike.
    if (s.nmrsCount)
        ReadSamples(NextSection(cursor), {&r.nmrsHead}, r.nmrs);
    if (s.fftbCount)
        ReadSamples(NextSection(cursor), {&r.fftbHead}, r.fftb);
    // The first two values are kept apart here, so spec itself starts with the third.
    if (s.specCount)
        ReadSamples(NextSection(cursor), {&r.specHead1, &r.specHead2}, r.spec);
    if (s.fitCount)
        ReadSamples(NextSection(cursor), {&r.fitHead}, r.fit);
}

void CRQ6713Commands::l_DecodeFieldValues(const char* first, const char* last, uint32_t count, bool swapHalves,
                                          std::vector<double>& values, eUnit& unit) {
    sReplyCursor cursor{first, last, first};
    unit = NextUnit(cursor);
    const sSection section = NextSection(cursor);
    if (section.binary) {
        // An incomplete last value is dropped here; the size check at the end then decides whether
        // enough values came.
        for (std::size_t at = 0; at + 8 <= section.Size(); at += 8)
            values.push_back(l_BinaryToDouble(section.Bytes() + at, swapHalves));
    } else {
        // Text values pass through float before they are widened, so 0.1 becomes about
        // 0.1000000015, while a block keeps double precision.
        for (const auto& [itemFirst, itemLast] : TextItems(section))
            values.push_back(double(As<float>(itemFirst, itemLast, kInvalidFormat, RQ6713_LOCATION)));
    }
    // Compares the whole vector, not just what was appended, so values must be empty on entry:
    // with 2 already there and count 3, a reply of 3 values gives 5 and throws. The appended
    // values remain after a throw.
    if (values.size() != count)
        throw Error("Parsed size doesn't match required size", RQ6713_LOCATION);
}

} // namespace KSV::Instrument
