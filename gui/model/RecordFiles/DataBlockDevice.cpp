#include "gui/model/RecordFiles/DataBlockDevice.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr int kChunk = 64 * 1024;
// Far above the block of 255 probes; a larger content passes to the XML reader.
constexpr int kMaxBlock = 64 * 1024;
// The XML reader reads a few kilobytes ahead of what it hands on, so only the
// last few hundred blocks can still be asked for; a reader that skips its
// data elements leaves no more than these behind.
constexpr std::size_t kMaxBlocks = 4096;
// Dropped block bytes are given back once they are this many.
constexpr std::size_t kCompactBytes = 256 * 1024;

const char kDataStart[] = "<data>";
const char kDataEnd[] = "</data>";
constexpr int kDataStartSize = sizeof kDataStart - 1;
constexpr int kDataEndSize = sizeof kDataEnd - 1;

const char* find(const char* pBegin, const char* pEnd, const char* pText, int size)
{
    const char* pFound = std::search(pBegin, pEnd, pText, pText + size);
    return pFound == pEnd ? nullptr : pFound;
}

// Flags of the bytes of data content that need a second look: line feeds,
// what the XML reader would read otherwise (references, control characters,
// carriage returns, which it folds, anything not ASCII), and ']', which may
// begin the CDATA end that content may not hold.
enum : unsigned char
{
    kLineFeed = 1,
    kNotPlain = 2,
    kBracket = 4
};

struct sByteFlags
{
    unsigned char flags[256];
    sByteFlags()
    {
        for (int c = 0; c < 256; ++c)
            flags[c] = c >= 0x20 && c <= 0x7e ? 0 : kNotPlain;
        flags[static_cast<unsigned char>('\t')] = 0;
        flags[static_cast<unsigned char>('\n')] = kLineFeed;
        flags[static_cast<unsigned char>('&')] = kNotPlain;
        flags[static_cast<unsigned char>(']')] = kBracket;
    }
};
const sByteFlags kBytes;

#if defined(__SSE2__)
// The flags of sixteen bytes at a time, adding their line feeds to
// rLineFeeds (the content of a long record is nearly all of it); returns
// where it stopped. A signed
// comparison puts bytes from 0x80 on below the space, with the control bytes.
const char* scanSixteens(const char* p, const char* pEnd, unsigned& rFlags, int& rLineFeeds)
{
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i ampersand = _mm_set1_epi8('&');
    const __m128i deleteByte = _mm_set1_epi8(0x7f);
    const __m128i bracket = _mm_set1_epi8(']');
    __m128i notPlain = _mm_setzero_si128();
    __m128i brackets = _mm_setzero_si128();
    while (pEnd - p >= 16)
    {
        // Line feeds counted per byte lane, summed before a lane can overflow.
        __m128i counts = _mm_setzero_si128();
        for (int round = 0; round < 255 && pEnd - p >= 16; ++round, p += 16)
        {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i isLineFeed = _mm_cmpeq_epi8(bytes, lineFeed);
            const __m128i allowedLow = _mm_or_si128(isLineFeed, _mm_cmpeq_epi8(bytes, tab));
            notPlain = _mm_or_si128(notPlain, _mm_andnot_si128(allowedLow, _mm_cmplt_epi8(bytes, space)));
            notPlain = _mm_or_si128(notPlain, _mm_or_si128(_mm_cmpeq_epi8(bytes, ampersand),
                                                           _mm_cmpeq_epi8(bytes, deleteByte)));
            brackets = _mm_or_si128(brackets, _mm_cmpeq_epi8(bytes, bracket));
            counts = _mm_sub_epi8(counts, isLineFeed);
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        rLineFeeds += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
    if (_mm_movemask_epi8(notPlain))
        rFlags |= kNotPlain;
    if (_mm_movemask_epi8(brackets))
        rFlags |= kBracket;
    return p;
}
#endif

enum class eContent
{
    Plain,    // up to the end tag at rpClose
    NotPlain, // the XML reader must read it
    Open      // no end tag before pEnd
};

// Finds the end tag after pContent and counts the line feeds before it.
eContent scanContent(const char* pContent, const char* pEnd, const char*& rpClose, int& rLineEnds)
{
    const void* pFound = std::memchr(pContent, '<', static_cast<std::size_t>(pEnd - pContent));
    if (!pFound)
        return eContent::Open;
    const char* pClose = static_cast<const char*>(pFound);
    if (pEnd - pClose < kDataEndSize)
    {
        const bool prefix = std::memcmp(pClose, kDataEnd, static_cast<std::size_t>(pEnd - pClose)) == 0;
        return prefix ? eContent::Open : eContent::NotPlain;
    }
    if (std::memcmp(pClose, kDataEnd, kDataEndSize) != 0)
        return eContent::NotPlain;
    unsigned flags = 0;
    int lineFeeds = 0;
    const char* p = pContent;
#if defined(__SSE2__)
    p = scanSixteens(p, pClose, flags, lineFeeds);
#endif
    for (; p < pClose; ++p)
    {
        const unsigned flag = kBytes.flags[static_cast<unsigned char>(*p)];
        flags |= flag;
        lineFeeds += static_cast<int>(flag & kLineFeed);
    }
    if (flags & kNotPlain)
        return eContent::NotPlain;
    if ((flags & kBracket) && find(pContent, pClose, "]]>", 3))
        return eContent::NotPlain;
    rpClose = pClose;
    rLineEnds = lineFeeds;
    return eContent::Plain;
}
} // namespace

CDataBlockDevice::CDataBlockDevice(QIODevice* pSource)
    : m_pSource(pSource),
      m_target(QStringLiteral("znr-block-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))),
      m_targetBytes(m_target.toLatin1())
{
    // Reserved, the buffers keep their room when they are emptied, instead of
    // going back to the allocator and coming back as fresh pages for every
    // chunk of the file.
    m_input.reserve(2 * kChunk);
    m_output.reserve(2 * kChunk);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool CDataBlockDevice::atEnd() const
{
    return m_sourceEnded && m_position >= m_input.size() && m_outputPosition >= m_output.size();
}

qint64 CDataBlockDevice::bytesAvailable() const
{
    return m_output.size() - m_outputPosition + QIODevice::bytesAvailable();
}

bool CDataBlockDevice::block(qulonglong number, const char*& rBegin, const char*& rEnd)
{
    while (!m_blocks.empty() && m_blocks.front().number < number)
        m_blocks.pop_front();
    if (m_blocks.empty() || m_blocks.front().number != number)
        return false;
    rBegin = m_blockBytes.data() + m_blocks.front().begin;
    rEnd = m_blockBytes.data() + m_blocks.front().end;
    return true;
}

qint64 CDataBlockDevice::readData(char* pData, qint64 maxSize)
{
    while (m_outputPosition >= m_output.size())
    {
        m_output.resize(0);
        m_outputPosition = 0;
        translate();
        if (!m_output.isEmpty())
            break;
        if (m_sourceEnded)
            return 0;
        fill();
    }
    const qint64 count = std::min<qint64>(maxSize, m_output.size() - m_outputPosition);
    std::memcpy(pData, m_output.constData() + m_outputPosition, static_cast<std::size_t>(count));
    m_outputPosition += static_cast<int>(count);
    return count;
}

void CDataBlockDevice::fill()
{
    m_input.remove(0, m_position);
    m_position = 0;
    const int before = m_input.size();
    m_input.resize(before + kChunk);
    const qint64 read = m_pSource->read(m_input.data() + before, kChunk);
    m_input.resize(before + static_cast<int>(std::max<qint64>(read, 0)));
    if (read <= 0)
        m_sourceEnded = true;
}

void CDataBlockDevice::decideEncoding()
{
    const char* pBegin = m_input.constData();
    const char* pEnd = pBegin + m_input.size();
    if (m_input.size() < 4 || std::memchr(pBegin, 0, 4) || (static_cast<unsigned char>(pBegin[0]) >= 0xfe))
    {
        // Too short to matter, UTF-16 or UTF-32, or a byte order mark of them.
        m_passAll = true;
        m_encodingKnown = true;
        return;
    }
    const char* pStart = m_input.startsWith("\xef\xbb\xbf") ? pBegin + 3 : pBegin;
    if (pEnd - pStart >= 5 && std::memcmp(pStart, "<?xml", 5) == 0)
    {
        const char* pClose = find(pStart, pEnd, "?>", 2);
        if (!pClose)
        {
            if (!m_sourceEnded && m_input.size() < kChunk)
                return; // the declaration is not read whole yet
            m_passAll = true;
        }
        else
        {
            const QByteArray declaration = QByteArray(pStart, static_cast<int>(pClose - pStart)).toLower();
            const int encoding = declaration.indexOf("encoding");
            if (encoding >= 0)
            {
                const QByteArray rest = declaration.mid(encoding + 8).trimmed();
                m_passAll = !(rest.startsWith("=") &&
                              (rest.mid(1).trimmed().startsWith("\"utf-8\"") || rest.mid(1).trimmed().startsWith("'utf-8'")));
            }
        }
    }
    m_encodingKnown = true;
}

void CDataBlockDevice::translate()
{
    if (!m_encodingKnown)
    {
        if (m_input.size() < kChunk && !m_sourceEnded)
            return;
        decideEncoding();
        if (!m_encodingKnown)
            return;
    }
    if (m_passAll)
    {
        passRest();
        return;
    }
    // The bytes from pPassed on are not output yet: text and ordinary tags go
    // in spans, not one piece at a time.
    const char* pBegin = m_input.constData();
    const char* pEnd = pBegin + m_input.size();
    const char* pPassed = pBegin + m_position;
    const char* p = pPassed;
    while (p < pEnd && m_output.size() < kChunk)
    {
        const char* pMarkup = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(pEnd - p)));
        if (!pMarkup)
        {
            p = pEnd;
            break;
        }
        if (pEnd - pMarkup >= 2 && pMarkup[1] != '!' && pMarkup[1] != '?' && pMarkup[1] != kDataStart[1])
        {
            p = pMarkup + 1;
            continue;
        }
        m_output.append(pPassed, static_cast<int>(pMarkup - pPassed));
        m_position = static_cast<int>(pMarkup - pBegin);
        if (!translateMarkup())
            return;
        if (m_passAll)
        {
            passRest();
            return;
        }
        p = pPassed = pBegin + m_position;
    }
    m_output.append(pPassed, static_cast<int>(p - pPassed));
    m_position = static_cast<int>(p - pBegin);
}

void CDataBlockDevice::passRest()
{
    m_output.append(m_input.constData() + m_position, m_input.size() - m_position);
    m_position = m_input.size();
}

bool CDataBlockDevice::translateMarkup()
{
    const char* p = m_input.constData() + m_position;
    const int available = m_input.size() - m_position;
    bool undecided = false;
    // 1: the markup starts with the text; 0: it does not; undecided until
    // more input shows it.
    const auto startsWith = [&](const char* pText) {
        const int size = static_cast<int>(std::strlen(pText));
        const int count = std::min(size, available);
        if (std::memcmp(p, pText, static_cast<std::size_t>(count)) != 0)
            return false;
        if (count < size && !m_sourceEnded)
            undecided = true;
        return count == size;
    };
    if (startsWith("<!--"))
        return passThrough(4, "-->");
    if (startsWith("<![CDATA["))
        return passThrough(9, "]]>");
    if (startsWith("<?"))
        return passThrough(2, "?>");
    if (startsWith("<!DOCTYPE"))
    {
        // Its entities could stand in data content: the reader sees the file as it is.
        m_passAll = true;
        return true;
    }
    if (startsWith(kDataStart))
        return takeBlock();
    if (undecided)
        return false;
    m_output.append('<');
    ++m_position;
    return true;
}

bool CDataBlockDevice::passThrough(int openerSize, const char* pTerminator)
{
    const char* pBegin = m_input.constData() + m_position;
    const char* pEnd = m_input.constData() + m_input.size();
    const int size = static_cast<int>(std::strlen(pTerminator));
    const char* pFound = find(pBegin + openerSize, pEnd, pTerminator, size);
    if (!pFound && !m_sourceEnded)
        return false;
    const char* pStop = pFound ? pFound + size : pEnd;
    m_output.append(pBegin, static_cast<int>(pStop - pBegin));
    m_position = static_cast<int>(pStop - m_input.constData());
    return true;
}

bool CDataBlockDevice::takeBlock()
{
    const char* pStart = m_input.constData() + m_position;
    const char* pContent = pStart + kDataStartSize;
    const char* pEnd = m_input.constData() + m_input.size();
    const char* pLimit = std::min(pEnd, pContent + kMaxBlock + kDataEndSize);
    const char* pClose = nullptr;
    int ends = 0;
    const eContent content = scanContent(pContent, pLimit, pClose, ends);
    if (content == eContent::Open && !m_sourceEnded && pLimit == pEnd)
        return false; // the end tag may still come
    if (content != eContent::Plain)
    {
        // Not a block: the XML reader reads it as it is, to its end or break.
        m_output.append(pStart, kDataStartSize);
        m_position += kDataStartSize;
        return true;
    }
    const qulonglong number = m_nextNumber++;
    m_output.append("<data><?");
    m_output.append(m_targetBytes);
    m_output.append(' ');
    m_output.append(QByteArray::number(number));
    m_output.append(ends, '\n');
    m_output.append("?></data>");

    // Dropped bytes go once they outweigh the kept ones, so that each byte
    // moves a bounded number of times.
    if (!m_blocks.empty() && m_blocks.front().begin >= kCompactBytes &&
        m_blocks.front().begin >= m_blockBytes.size() - m_blocks.front().begin)
    {
        const std::size_t dropped = m_blocks.front().begin;
        m_blockBytes.erase(m_blockBytes.begin(), m_blockBytes.begin() + static_cast<std::ptrdiff_t>(dropped));
        for (sBlock& rBlock : m_blocks)
        {
            rBlock.begin -= dropped;
            rBlock.end -= dropped;
        }
    }
    else if (m_blocks.empty())
    {
        m_blockBytes.clear();
    }
    const std::size_t begin = m_blockBytes.size();
    m_blockBytes.insert(m_blockBytes.end(), pContent, pClose);
    m_blocks.push_back({number, begin, m_blockBytes.size()});
    if (m_blocks.size() > kMaxBlocks)
        m_blocks.pop_front();
    m_position = static_cast<int>(pClose + kDataEndSize - m_input.constData());
    return true;
}
