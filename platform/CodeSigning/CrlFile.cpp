#include "platform/CodeSigning/CrlFile.h"

#include "platform/CodeSigning/DerOutline.h"
#include "platform/CodeSigning/StretchReader.h"
#include "platform/CodeSigning/TextLine.h"

#include <openssl/pem.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

namespace Platform::CodeSigning {

namespace {

constexpr std::string_view kPemBegin = "-----BEGIN ";
constexpr std::string_view kPemEnd = "-----END ";
constexpr std::string_view kDashes = "-----";
constexpr std::string_view kSpace = " \t\n\r\v\f";

// Whether a byte is white space, by table: a file may be megabytes of it.
constexpr std::array<bool, 256> kIsSpace = [] {
    std::array<bool, 256> table{};
    for (const char c : kSpace) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}();
// Parts named one by one; the others are counted.
constexpr std::size_t kNamed = 10;
// After this many decodes that fail, the rest is not read: each costs more
// than its bytes.
constexpr std::size_t kMostFailedDecodes = 1000;
// The charges of a read may reach this many times the bytes and 1 MiB: a
// file is searched once for BEGIN and END texts, then read a stretch at a
// time (an object's headers outlined, a CRL decoded), which an ordinary
// file is charged about three times its bytes for. An outline that starts a
// line of text and fails reads the lines after it again, but only a few
// dozen header octets (text's length octets are from 0x20 up, and outlines
// go 32 elements deep at most). Only outlines that run on through lines of
// other bytes, or objects cut by a real block, come near it.
constexpr std::size_t kWorkPerByte = 32;
constexpr std::size_t kWorkAllowance = std::size_t{1} << 20;
// A CRL is decoded only where its elements (those of the values of the
// extensions the library decodes too) average this many bytes or more,
// beyond a few: the library holds each element in a structure of its own,
// about a hundred bytes, so what it holds stays within a bounded multiple
// of the bytes read. An ordinary CRL's entries average five bytes or more an
// element.
constexpr std::size_t kLeastBytesPerElement = 4;
constexpr std::size_t kElementAllowance = 64;
// The steps of the scans toward a PEM block's END line are kept this many
// bytes apart at least.
constexpr std::size_t kStepsKeptApart = 256;
// The smallest CRL the library decodes: a SEQUENCE holding what is signed
// (an algorithm, an empty name and an empty time), an algorithm and a BIT
// STRING. Each of its nine elements takes a header of two bytes at least,
// and the library refuses an algorithm without its OID, an empty OID and
// an empty BIT STRING: 21 bytes (CrlFile_unittest builds it, and what is
// smaller).
constexpr std::size_t kSmallestCrl = 21;

// The offsets at which a text starts in a file, searched from where the
// last search ended: a file is read forward, so a search takes a step or a
// few, not a binary search of them all.
class Marks {
public:
    explicit Marks(std::vector<std::size_t> offsets) : m_offsets(std::move(offsets)) { }

    // Those of these offsets that start a line of `bytes` (they follow a
    // LF).
    Marks AtLineStarts(std::string_view bytes) const
    {
        Marks marks;
        std::copy_if(m_offsets.begin(), m_offsets.end(), std::back_inserter(marks.m_offsets),
            [bytes](std::size_t at) { return at > 0 && bytes[at - 1] == '\n'; });
        return marks;
    }

    std::size_t Count() const { return m_offsets.size(); }

    // The first offset at or after `from`, or none.
    std::optional<std::size_t> FirstFrom(std::size_t from)
    {
        const auto first = m_offsets.begin();
        if (m_cursor > 0 && m_offsets[m_cursor - 1] >= from) {
            m_cursor = std::lower_bound(first, first + m_cursor, from) - first;
        } else {
            // Every offset before `low` is before `from`: gallop forward.
            std::size_t low = m_cursor;
            std::size_t step = 1;
            for (; low + step <= m_offsets.size() && m_offsets[low + step - 1] < from; step *= 2) {
                low += step;
            }
            const std::size_t high = std::min(low + step, m_offsets.size());
            m_cursor = std::lower_bound(first + low, first + high, from) - first;
        }
        return m_cursor < m_offsets.size() ? std::optional(m_offsets[m_cursor]) : std::nullopt;
    }

    // The last offset before `end`, or none.
    std::optional<std::size_t> LastBefore(std::size_t end)
    {
        FirstFrom(end);
        return m_cursor > 0 ? std::optional(m_offsets[m_cursor - 1]) : std::nullopt;
    }

private:
    Marks() = default;

    std::vector<std::size_t> m_offsets;
    std::size_t m_cursor = 0;
};

// The offsets of every BEGIN and every END text of a file, found in one
// pass. Each starts with five dashes and then a letter, so in a run of
// dashes only the last five may start one: each run is passed once, not
// searched again from each of its dashes.
struct PemTexts {
    std::vector<std::size_t> begins;
    std::vector<std::size_t> ends;
};

PemTexts FindPemTexts(std::string_view bytes)
{
    PemTexts texts;
    for (std::size_t at = 0; at < bytes.size();) {
        const void* const dash = std::memchr(bytes.data() + at, '-', bytes.size() - at);
        if (dash == nullptr) {
            break;
        }
        const std::size_t run = static_cast<const char*>(dash) - bytes.data();
        std::size_t end = run;
        while (end < bytes.size() && bytes[end] == '-') {
            ++end;
        }
        if (end - run >= kDashes.size()) {
            const std::string_view text = bytes.substr(end - kDashes.size());
            if (text.starts_with(kPemBegin)) {
                texts.begins.push_back(end - kDashes.size());
            } else if (text.starts_with(kPemEnd)) {
                texts.ends.push_back(end - kDashes.size());
            }
        }
        at = end;
    }
    return texts;
}

// The SHA-1 digests of the CRLs a file holds, to keep each CRL once: a
// table of open addressing in two arrays, so that adding a digest costs the
// same however many are there, and no node is allocated or freed for one.
// A digest's slot comes from a hash keyed once per process (multiply-shift
// with random odd multipliers): CRLs made so that their digests share a slot
// in one process share none in another.
class DigestSet {
public:
    using Digest = std::array<unsigned char, SHA_DIGEST_LENGTH>;

    // Adds `digest`; answers false where it was there already.
    bool Insert(const Digest& digest)
    {
        if (2 * (m_digests.size() + 1) > m_slots.size()) {
            Grow();
        }
        const std::size_t slot = Probe(digest);
        if (m_slots[slot] != 0) {
            return false;
        }
        m_digests.push_back(digest);
        m_slots[slot] = m_digests.size();
        return true;
    }

private:
    struct Key {
        std::array<std::uint64_t, 3> multipliers{};

        Key()
        {
            std::random_device device;
            for (std::uint64_t& multiplier : multipliers) {
                multiplier = std::uint64_t{device()} << 32 | device() | 1;
            }
        }
    };

    std::size_t Slot(const Digest& digest) const
    {
        static const Key key;
        std::array<std::uint64_t, 3> words{};
        std::memcpy(words.data(), digest.data(), digest.size());
        const std::uint64_t hash =
            words[0] * key.multipliers[0] + words[1] * key.multipliers[1] + words[2] * key.multipliers[2];
        return static_cast<std::size_t>(hash >> (64 - m_bits));
    }

    // The slot that holds `digest`, or the empty one where it would go.
    std::size_t Probe(const Digest& digest) const
    {
        std::size_t slot = Slot(digest);
        while (m_slots[slot] != 0 && m_digests[m_slots[slot] - 1] != digest) {
            slot = (slot + 1) & (m_slots.size() - 1);
        }
        return slot;
    }

    void Grow()
    {
        ++m_bits;
        m_slots.assign(std::size_t{1} << m_bits, 0);
        for (std::size_t index = 0; index < m_digests.size(); ++index) {
            m_slots[Probe(m_digests[index])] = index + 1;
        }
    }

    std::vector<Digest> m_digests;
    // One past an index into m_digests; 0 for an empty slot.
    std::vector<std::size_t> m_slots;
    int m_bits = 3;
};

std::string Where(std::size_t at, std::size_t size)
{
    return " at offset " + std::to_string(at) + " (" + std::to_string(size) + " bytes)";
}

std::string Stretch(std::size_t from, std::size_t to)
{
    return "the part from offset " + std::to_string(from) + " (" + std::to_string(to - from) + " bytes)";
}

// The outline of the SEQUENCE at an offset, where one starts there and its
// end is known, and whether it has a CRL's outline.
struct Outlined {
    DerOutline outline;
    std::size_t size = 0;
    bool crlOutline = false;

    // One unit as far as its outline tells.
    bool Unit() const { return outline.nests || crlOutline; }
};

// The bytes of a file as the Reader reads them. Every question about them is
// asked here, and charged here with all it examined, whether it found what
// it looked for or not; the Reader holds no other view of them. Answers that
// may be asked again from inside the stretch they covered are kept: a line
// scan's stop, and what each OCTET STRING holds.
class ChargedBytes {
public:
    explicit ChargedBytes(std::string_view bytes) : ChargedBytes(bytes, FindPemTexts(bytes)) { }

    std::size_t Size() const { return m_bytes.size(); }
    std::size_t Charged() const { return m_charged; }

    // Hands a stretch to a decode, which may read all of it.
    std::string_view Take(std::size_t from, std::size_t to)
    {
        Charge(to - from);
        return m_bytes.substr(from, to - from);
    }

    bool IsSpace(std::size_t at)
    {
        Charge(1);
        return kIsSpace[static_cast<unsigned char>(m_bytes[at])];
    }

    bool StartsWith(std::size_t at, std::string_view text)
    {
        const std::string_view here = m_bytes.substr(at, text.size());
        const std::size_t same = std::mismatch(here.begin(), here.end(), text.begin()).first - here.begin();
        Charge(same + 1);
        return same == text.size();
    }

    // The end of the white space from `at`.
    std::size_t SpaceEnd(std::size_t at)
    {
        std::size_t end = at;
        while (end < m_bytes.size() && kIsSpace[static_cast<unsigned char>(m_bytes[end])]) {
            ++end;
        }
        Charge(end - at + 1);
        return end;
    }

    // The first `text` in [from, to), or `to`.
    std::size_t Find(std::string_view text, std::size_t from, std::size_t to)
    {
        const std::size_t found = std::min(m_bytes.substr(0, to).find(text, from), to);
        Charge(std::min(found + text.size(), to) - from + 1);
        return found;
    }

    // The first BEGIN from `from` on, or the end; the first END text in
    // [from, to), or none; the last BEGIN before `end`, or none.
    std::size_t NextBegin(std::size_t from)
    {
        Charge(kMarkCost);
        return m_begins.FirstFrom(from).value_or(m_bytes.size());
    }
    std::optional<std::size_t> EndIn(std::size_t from, std::size_t to)
    {
        Charge(kMarkCost);
        const auto end = m_ends.FirstFrom(from);
        return end && *end < to ? end : std::nullopt;
    }
    std::optional<std::size_t> LastBeginBefore(std::size_t end)
    {
        Charge(kMarkCost);
        return m_begins.LastBefore(end);
    }

    // Whether [from, to) holds a BEGIN line (BEGIN text at a line's start,
    // where the library's reading of PEM finds a block) with END text after
    // it: a PEM block whole.
    bool HoldsABeginLineAndEnd(std::size_t from, std::size_t to)
    {
        Charge(kMarkCost);
        const auto beginLine = m_beginLines.FirstFrom(from);
        return beginLine && *beginLine < to && EndIn(*beginLine, to);
    }

    std::optional<DerHeader> Header(std::size_t at, std::size_t to)
    {
        const std::string_view bytes = m_bytes.substr(at, to - at);
        const auto header = ReadDerHeader(bytes);
        Charge(DerHeaderCost(bytes, header));
        return header;
    }

    std::optional<Outlined> Outline(std::size_t at) { return OutlineOf(m_bytes.substr(at), m_held); }

    // The same, of the bytes a PEM block decodes to (kept apart from the
    // file's: what their OCTET STRINGs hold is not kept, as another block's
    // bytes may later stand where these were); whether an element anywhere
    // in those bytes has a CRL's outline; the walk of those bytes alone, and
    // the bytes handed to a decode.
    std::optional<Outlined> OutlineDecoded(std::string_view decoded)
    {
        HeldOutlines held;
        return OutlineOf(decoded, held);
    }
    bool AnyCrlOutlineIn(std::string_view decoded)
    {
        const CrlOutlineCheck check = AnyCrlOutline(decoded);
        Charge(check.looked);
        return check.has;
    }
    DerOutline WalkDecoded(std::string_view decoded)
    {
        const DerOutline outline = OutlineDer(decoded);
        Charge(outline.looked);
        return outline;
    }
    std::string_view TakeDecoded(std::string_view decoded)
    {
        Charge(decoded.size());
        return decoded;
    }

    // The stretch [from, to) is of line bytes without a line end; `stop`
    // tells what is at `to`: a line end, another byte, or what is not known
    // yet. `text` tells whether the stretch is text, where `textWhole`.
    struct KnownLine {
        std::size_t from = std::string_view::npos;
        std::size_t to = std::string_view::npos;
        TextLine::Stop stop = TextLine::Stop::End;
        bool text = false;
        bool textWhole = false;

        static KnownLine Of(std::size_t at, const TextLine& line)
        {
            const bool lineEnd = line.stop == TextLine::Stop::LineEnd;
            return {at, at + line.size - (lineEnd ? 1 : 0), line.stop, line.text, true};
        }
    };

    // Where the line from `at` stops, the bytes up to `limit` (see
    // ReadTextLine). Whether it is text is asked of LineIsText: a stop
    // answered from a kept scan does not tell it.
    struct LineStop {
        std::size_t size = 0;
        TextLine::Stop stop = TextLine::Stop::End;

        bool IsLine() const { return TextLine{size, stop}.IsLine(); }
    };

    // Where the scan `known` holds crossed `at` without a line end, its stop
    // is this one's too, so it is not made again: failed scans made from
    // each of many offsets inside one stretch would read it again at each.
    // Each caller that asks of its own stretches keeps its own.
    LineStop Line(std::size_t at, std::size_t limit, KnownLine& known)
    {
        if (at < known.from && limit > known.from) {
            const TextLine before = Scan(at, known.from);
            if (before.stop != TextLine::Stop::End) {
                known = KnownLine::Of(at, before);
                return {before.size, before.stop};
            }
            known.from = at;
            known.textWhole = false;
        }
        if (known.from <= at && at <= known.to) {
            if (limit <= known.to) {
                return {limit - at, TextLine::Stop::End};
            }
            if (known.stop == TextLine::Stop::End) {
                // Read on from where it ended.
                const TextLine after = Scan(known.to, limit);
                known.to += after.stop == TextLine::Stop::LineEnd ? after.size - 1 : after.size;
                known.stop = after.stop;
                known.textWhole = false;
            }
            return {known.to - at + (known.stop == TextLine::Stop::LineEnd ? 1 : 0), known.stop};
        }
        const TextLine line = Scan(at, limit);
        known = KnownLine::Of(at, line);
        return {line.size, line.stop};
    }

    // Whether the line [at, end) that Line answered is text: known where
    // that line was read in one scan from `at`, else read again.
    bool LineIsText(std::size_t at, std::size_t end, const KnownLine& known)
    {
        if (at == known.from && known.textWhole && end == known.to + (known.stop == TextLine::Stop::LineEnd ? 1 : 0)) {
            return known.text;
        }
        return Scan(at, end).text;
    }

    // The label of the PEM block whose BEGIN line starts at `at`, for
    // people: printable, and cut at 64 characters.
    std::string PemLabel(std::size_t at)
    {
        std::string label;
        std::size_t i = at + kPemBegin.size();
        for (; i < m_bytes.size() && label.size() < 64; ++i) {
            const char c = m_bytes[i];
            if (c == '\n' || c == '\r' || m_bytes.substr(i).starts_with(kDashes)) {
                break;
            }
            label += c >= ' ' && c <= '~' ? c : '?';
        }
        Charge(i - at + kDashes.size());
        return label;
    }

    // A step kept from before (see BlockRunsPast).
    template <typename Steps>
    std::optional<typename Steps::mapped_type> Kept(const Steps& steps, std::size_t at)
    {
        Charge(kMarkCost);
        const auto kept = steps.find(at);
        return kept == steps.end() ? std::nullopt : std::optional(kept->second);
    }

private:
    ChargedBytes(std::string_view bytes, PemTexts texts)
        : m_bytes(bytes),
          m_begins(std::move(texts.begins)),
          m_ends(std::move(texts.ends)),
          m_beginLines(m_begins.AtLineStarts(bytes))
    {
        // The search for BEGIN and END texts, and the byte before each
        // BEGIN.
        Charge(bytes.size() + m_begins.Count());
    }

    // The outline of the SEQUENCE at the start of `rest`, where one starts
    // there and its end is known.
    std::optional<Outlined> OutlineOf(std::string_view rest, HeldOutlines& held)
    {
        const auto header = ReadDerHeader(rest);
        Charge(DerHeaderCost(rest, header));
        if (!header || !header->constructed || !header->Is(DerClass::Universal, kDerSequence)) {
            return std::nullopt;
        }
        const DerOutline outline = OutlineDer(rest, held);
        Charge(outline.looked);
        if (!outline.size) {
            return std::nullopt;
        }
        const CrlOutlineCheck crl = HasCrlOutline(rest, *outline.size);
        Charge(crl.looked);
        return Outlined{outline, *outline.size, crl.has};
    }

    // What a search of the BEGIN or END offsets is charged: a few steps.
    static constexpr std::size_t kMarkCost = 4;

    void Charge(std::size_t cost) { m_charged += cost; }

    TextLine Scan(std::size_t from, std::size_t to)
    {
        const TextLine line = ReadTextLine(m_bytes.substr(from, to - from));
        Charge(line.Examined() + 1);
        return line;
    }

    std::string_view m_bytes;
    // The offsets of every BEGIN and END text, found once, and of the
    // BEGIN texts that start a line.
    Marks m_begins;
    Marks m_ends;
    Marks m_beginLines;
    HeldOutlines m_held;
    std::size_t m_charged = 0;
};

// Reads a file a stretch at a time, each consumed once. Telling what a
// stretch is may look at bytes that a later stretch looks at again (an
// outline that fails, a scan past a cut object's end for the END line);
// ChargedBytes charges all of it, and the work given to a file bounds it.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) { }

    CrlFileContents Read() &&
    {
        for (std::size_t at = 0; at < m_bytes.Size();) {
            if (m_bytes.IsSpace(at)) {
                at = m_bytes.SpaceEnd(at);
            } else if (const auto bound = BoundReached()) {
                m_contents.notRead = Stretch(at, m_bytes.Size()) + " is not read: " + *bound;
                m_contents.notAccountedFor = m_contents.notAccountedFor.value_or(*m_contents.notRead);
                break;
            } else if (m_bytes.StartsWith(at, kPemBegin)) {
                at = PemBlock(at);
            } else if (const auto objectEnd = DerObject(at)) {
                at = *objectEnd;
            } else {
                at = LineOrRest(at);
            }
        }
        ERR_clear_error();
        m_contents.work.bytesLookedAt = m_bytes.Charged();
        return std::move(m_contents);
    }

private:
    // Why the rest is not read, once a bound is reached: decodes that fail
    // cost more than their bytes, and so do bytes read again.
    std::optional<std::string> BoundReached() const
    {
        if (m_failedDecodes >= kMostFailedDecodes) {
            return std::to_string(kMostFailedDecodes) + " decodes before it failed";
        }
        if (m_bytes.Charged() > WorkBudget()) {
            return "reading it would take the work given to a file past " + std::to_string(WorkBudget()) +
                " bytes looked at, " + std::to_string(kWorkPerByte) + " times its bytes and 1 MiB";
        }
        return std::nullopt;
    }

    std::size_t WorkBudget() const { return kWorkPerByte * m_bytes.Size() + kWorkAllowance; }

    // What a part that is not used is: its bytes accounted for (a delta CRL,
    // an object or PEM block of another kind read whole, a line that is not
    // text), or bytes that may hide a CRL, which leave the file not read to
    // its end.
    enum class Part { AccountedFor, MayHideACrl };

    // Names a part that is not used (the first ten; the others are
    // counted).
    template <typename Describe>
    void Name(Part part, const Describe& describe)
    {
        if (part == Part::MayHideACrl && !m_contents.notAccountedFor) {
            m_contents.notAccountedFor = describe();
        }
        if (m_contents.notUsed.size() < kNamed) {
            m_contents.notUsed.push_back(describe());
        } else {
            ++m_contents.moreNotUsed;
        }
    }

    // Whether a CRL's DER, of which an outline counted `elements`, holds
    // more than the library should be asked to hold for its bytes.
    static bool Crowded(std::size_t size, std::size_t elements)
    {
        return elements > size / kLeastBytesPerElement + kElementAllowance;
    }

    // Keeps a complete CRL, once however many copies of it stand in the
    // file (the library keeps each CRL's SHA-1); names a delta CRL, which
    // is not used.
    template <typename Describe>
    void Take(Ssl::Crl crl, const Describe& describe)
    {
        if (X509_CRL_get_ext_by_NID(crl.get(), NID_delta_crl, -1) >= 0) {
            ++m_contents.deltas;
            Name(Part::AccountedFor, [&describe] { return describe() + " is a delta CRL, which is not used"; });
            return;
        }
        DigestSet::Digest digest{};
        unsigned int length = 0;
        if (X509_CRL_digest(crl.get(), EVP_sha1(), digest.data(), &length) == 1 && !m_taken.Insert(digest)) {
            return;
        }
        m_contents.crls.push_back(std::move(crl));
    }

    // The DER (or BER) object at `at`, where a SEQUENCE there has an end:
    // a CRL, or an object of another kind whose elements nest exactly.
    // Answers the offset after it; none where there is no such object, or
    // where a real PEM block cuts it.
    std::optional<std::size_t> DerObject(std::size_t at)
    {
        const auto outlined = m_bytes.Outline(at);
        if (!outlined || !outlined->Unit()) {
            return std::nullopt;
        }
        const std::size_t size = outlined->size;
        if (CutByARealBlock(at, at + size)) {
            return std::nullopt;
        }
        // BEGIN text inside the object is its own (a CRL may carry a PEM
        // block in an extension); but where a whole block stands on lines of
        // its own, the library's reading of PEM finds it there: that block
        // is not read, and may be a CRL.
        const bool holdsABlock = m_bytes.HoldsABeginLineAndEnd(at, at + size);
        Ssl::Crl crl;
        switch (Judge(
            *outlined, [&] { return m_bytes.Take(at, at + size); }, crl)) {
        case Judged::Crl:
            Take(std::move(crl), [&] { return "the CRL" + Where(at, size); });
            if (holdsABlock) {
                Name(Part::MayHideACrl, [&] { return "the CRL" + Where(at, size) + kHoldsAPemBlock; });
            }
            return at + size;
        case Judged::Crowded:
            Name(Part::MayHideACrl, [&] { return "the CRL" + Where(at, size) + CrowdedReason(); });
            return at + size;
        case Judged::HoldsACrl:
            // An object that holds what may be a CRL (as a list of CRLs
            // does) is passed over all the same, but that CRL is not read.
            Name(Part::MayHideACrl, [&] { return "the DER object" + Where(at, size) + kHoldsACrl; });
            return at + size;
        case Judged::Other:
            if (holdsABlock) {
                Name(Part::MayHideACrl, [&] { return "the DER object" + Where(at, size) + kHoldsAPemBlock; });
            } else {
                Name(Part::AccountedFor, [&] { return "the DER object" + Where(at, size) + " is not a CRL"; });
            }
            return at + size;
        case Judged::NoObject:
            break;
        }
        return std::nullopt;
    }

    static std::string CrowdedReason()
    {
        return " holds more than one element for every " + std::to_string(kLeastBytesPerElement) +
            " of its bytes, so it is not decoded";
    }

    // Whether an object from `at` to `end` runs over a BEGIN into a real
    // PEM block: the block of the last BEGIN before its end has its END
    // line at or past that end. Else any BEGIN text is the object's own
    // bytes (a CRL may carry a PEM block in an extension). Only that last
    // block can be the cutting one: each block's END line is looked for up
    // to the next BEGIN. END text inside an object that follows (after white
    // space, lines and other objects) and is one unit (a CRL may carry END
    // text too) is that object's own, not the block's END line.
    bool CutByARealBlock(std::size_t at, std::size_t end)
    {
        if (m_bytes.NextBegin(at) >= end) {
            return false;
        }
        // Past the first BEGIN, the answer depends on the end alone: objects
        // nested so that they share their last byte ask it once.
        if (m_cut.end != end) {
            m_cut = {end, BlockRunsPast(end)};
        }
        return m_cut.cut;
    }

    // Scans from `end` toward the END line of the last block before it, a
    // unit or a line at a time. From a given step (where it stands, and the
    // END line it looks for) the rest of a scan is the same whatever object
    // it began at, so the steps of the scans toward one block are kept with
    // their answers: objects nested a byte apart, each scanning from its own
    // end, cross what lies after those ends once, not once an object.
    bool BlockRunsPast(std::size_t end)
    {
        const std::size_t last = *m_bytes.LastBeginBefore(end);
        if (m_scans.block != last) {
            m_scans = {last, {}};
        }
        const std::size_t blockEnd = m_bytes.NextBegin(last + kPemBegin.size());
        std::vector<std::pair<std::size_t, std::size_t>> steps;
        // Only steps at least kStepsKeptApart bytes apart are kept, so that
        // what is kept stays small beside the file; a scan that joins one
        // kept before reaches one of its kept steps within that many bytes.
        const auto answer = [&](bool cut) {
            for (const auto& [after, endLine] : steps) {
                m_scans.steps.emplace(after, Scans::Step{endLine, cut});
            }
            return cut;
        };
        for (std::size_t from = last + kPemBegin.size(), after = end;;) {
            const auto endLine = m_bytes.EndIn(from, blockEnd);
            if (!endLine || *endLine < end) {
                return answer(false);
            }
            if (const auto kept = m_bytes.Kept(m_scans.steps, after); kept && kept->endLine == *endLine) {
                return answer(kept->cut);
            }
            if (steps.empty() || after >= steps.back().first + kStepsKeptApart) {
                steps.emplace_back(after, *endLine);
            }
            const std::size_t next = after < m_bytes.Size() ? m_bytes.SpaceEnd(after) : after;
            if (next >= *endLine) {
                return answer(true);
            }
            if (const auto following = UnitSize(next)) {
                after = next + *following;
                from = after > *endLine ? after : from;
            } else if (const auto line = m_bytes.Line(next, *endLine, m_scanLine);
                       line.stop == TextLine::Stop::LineEnd) {
                after = next + line.size;
            } else {
                return answer(true);
            }
        }
    }

    static constexpr const char* kHoldsACrl = " holds a CRL, which is not read";
    static constexpr const char* kHoldsAPemBlock = " holds a PEM block, which is not read";

    // What a DER object is, judged alike in a file and as a PEM block's
    // bytes.
    enum class Judged {
        // A CRL the library decodes, whole.
        Crl,
        // A CRL's outline, with more elements than its bytes allow
        // (Crowded): it is not decoded.
        Crowded,
        // No CRL, but its elements nest, and one of them (or what an OCTET
        // STRING in it holds) has a CRL's outline.
        HoldsACrl,
        // No CRL, and its elements nest.
        Other,
        // No CRL, and its elements do not nest: no object.
        NoObject,
    };

    // Judges a DER object outlined as `outlined`: a CRL's outline is
    // decoded (into `crl`) where it is not crowded, its bytes taken with
    // `take` (which charges them); else an object whose elements nest is
    // one, holding a CRL's outline or not.
    template <typename TakeBytes>
    Judged Judge(const Outlined& outlined, const TakeBytes& take, Ssl::Crl& crl)
    {
        if (outlined.crlOutline && Crowded(outlined.size, outlined.outline.elements)) {
            return Judged::Crowded;
        }
        if (outlined.crlOutline) {
            const std::string_view object = take();
            const auto* const start = reinterpret_cast<const unsigned char*>(object.data());
            const unsigned char* end = start;
            crl.reset(d2i_X509_CRL(nullptr, &end, static_cast<long>(object.size())));
            ++m_contents.work.decodes;
            if (crl && end == start + object.size()) {
                return Judged::Crl;
            }
            crl.reset();
            ++m_failedDecodes;
        }
        if (!outlined.outline.nests) {
            return Judged::NoObject;
        }
        return outlined.outline.holdsCrlOutline ? Judged::HoldsACrl : Judged::Other;
    }

    std::optional<std::size_t> UnitSize(std::size_t at)
    {
        const auto outlined = m_bytes.Outline(at);
        return outlined && outlined->Unit() ? std::optional(outlined->size) : std::nullopt;
    }

    // What stray bytes from `from` to `to` are: they may hide a CRL, unless
    // they end the file with fewer bytes than the smallest CRL (no CRL starts
    // in them and runs on: a trailing NUL or end-of-file byte).
    Part Stray(std::size_t from, std::size_t to) const
    {
        return to < m_bytes.Size() || to - from >= kSmallestCrl ? Part::MayHideACrl : Part::AccountedFor;
    }

    // At `at`, where no PEM block nor DER object starts: a line, else a
    // SEQUENCE passed over by its length, else the rest up to the next BEGIN.
    // Answers the offset after it.
    std::size_t LineOrRest(std::size_t at)
    {
        const std::size_t next = m_bytes.NextBegin(at);
        if (const auto line = m_bytes.Line(at, next, m_readLine); line.IsLine()) {
            if (!m_bytes.LineIsText(at, at + line.size, m_readLine)) {
                Name(Part::AccountedFor, [&] { return "the line" + Where(at, line.size) + " is not text"; });
            }
            return at + line.size;
        }
        const auto header = m_bytes.Header(at, next);
        if (header && header->length && header->constructed && header->Is(DerClass::Universal, kDerSequence)) {
            const std::size_t size = header->size + *header->length;
            Name(Stray(at, at + size), [&] { return "the DER object" + Where(at, size) + " is not a CRL"; });
            return at + size;
        }
        Name(Stray(at, next), [&] { return Stretch(at, next) + " is not a CRL in PEM or DER form"; });
        return next;
    }

    // Reads the PEM block whose BEGIN line starts at `at`: up to the end of
    // its END line ("-----END <label>-----"), or, where that line has no
    // closing dashes, to its line end or the next BEGIN. Answers the offset
    // after it.
    std::size_t PemBlock(std::size_t at)
    {
        const int number = ++m_blocks;
        auto describe = [&] { return "PEM block " + std::to_string(number) + " ('" + m_bytes.PemLabel(at) + "')"; };
        auto name = [&](Part part, const std::string& what) { Name(part, [&] { return describe() + " " + what; }); };
        const std::size_t next = m_bytes.NextBegin(at + kPemBegin.size());
        const auto endLine = m_bytes.EndIn(at + kPemBegin.size(), next);
        if (!endLine) {
            name(Part::MayHideACrl, "has no END line");
            return next;
        }
        const std::size_t lineEnd = m_bytes.Find("\n", *endLine, next);
        const std::size_t dashes = m_bytes.Find(kDashes, *endLine + kPemEnd.size(), lineEnd);
        const std::size_t blockEnd = dashes == lineEnd ? lineEnd : dashes + kDashes.size();

        BIO* const bio = m_blockReader.Over(m_bytes.Take(at, blockEnd));
        char* label = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        ++m_contents.work.decodes;
        const bool decoded = PEM_read_bio(bio, &label, &header, &data, &length) == 1;
        // The bytes the block decodes to.
        const std::string_view der(reinterpret_cast<const char*>(data), decoded ? static_cast<std::size_t>(length) : 0);
        if (!decoded) {
            ++m_failedDecodes;
            name(Part::MayHideACrl, "does not decode");
        } else if (std::strcmp(label, PEM_STRING_X509_CRL) == 0) {
            const DerOutline outline = m_bytes.WalkDecoded(der);
            const unsigned char* crlEnd = data;
            Ssl::Crl crl;
            if (Crowded(der.size(), outline.elements)) {
                name(Part::MayHideACrl, CrowdedReason().substr(1));
            } else {
                // The decode reads the bytes the block decoded to.
                const std::string_view taken = m_bytes.TakeDecoded(der);
                crl.reset(d2i_X509_CRL(nullptr, &crlEnd, static_cast<long>(taken.size())));
                if (!crl) {
                    ++m_failedDecodes;
                    name(Part::MayHideACrl, "does not decode");
                } else {
                    if (crlEnd != data + length) {
                        name(Part::MayHideACrl,
                            "holds " + std::to_string(data + length - crlEnd) + " bytes after its CRL");
                    }
                    Take(std::move(crl), describe);
                }
            }
        } else if (m_bytes.AnyCrlOutlineIn(der)) {
            // A block of another kind (a certificate, a list of CRLs) is
            // not read as a CRL, but its bytes are judged as a DER
            // object's: where they hold what may be a CRL, or are one, that
            // CRL is not read. Bytes in which no element has a CRL's
            // outline (most certificates) are neither: they need no outline.
            const auto outlined = m_bytes.OutlineDecoded(der);
            Ssl::Crl crl;
            const Judged judged = outlined
                ? Judge(
                      *outlined, [&] { return m_bytes.TakeDecoded(der.substr(0, outlined->size)); }, crl)
                : Judged::NoObject;
            if (judged == Judged::Crl || judged == Judged::Crowded || judged == Judged::HoldsACrl ||
                // Bytes whose elements do not nest, where one has a CRL's
                // outline, too.
                (outlined && outlined->outline.holdsCrlOutline)) {
                name(Part::MayHideACrl, std::string(kHoldsACrl).substr(1));
            }
        }
        OPENSSL_free(label);
        OPENSSL_free(header);
        OPENSSL_free(data);
        return blockEnd;
    }

    ChargedBytes m_bytes;
    CrlFileContents m_contents;
    int m_blocks = 0;
    // The BIO each PEM block is read through in turn.
    Ssl::StretchReader m_blockReader;
    std::size_t m_failedDecodes = 0;
    DigestSet m_taken;
    // The last object end whose cut was decided, and the answer.
    struct {
        std::size_t end = std::string_view::npos;
        bool cut = false;
    } m_cut;
    // The last line scans of the reading and of the scans toward a block.
    ChargedBytes::KnownLine m_readLine;
    ChargedBytes::KnownLine m_scanLine;
    // The steps of the scans toward the block of one BEGIN (BlockRunsPast),
    // by where each stood.
    struct Scans {
        struct Step {
            std::size_t endLine = 0;
            bool cut = false;
        };
        std::size_t block = std::string_view::npos;
        std::unordered_map<std::size_t, Step> steps;
    } m_scans;
};

}  // namespace

CrlFileContents ReadCrlFile(std::string_view bytes)
{
    return Reader(bytes).Read();
}

}  // namespace Platform::CodeSigning
