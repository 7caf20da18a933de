/*
 * Turns the XML text of a record file into a filled CDataset, pulling elements one after another
 * from a stream reader. Control goes down the element tree: deserialize takes the root, header and
 * body, readDataset the parameters and measurements, readMeasurement one measurement, and
 * readProbeResult one data line. Bulky data text can bypass the XML reader: the block device sits
 * between file and reader, and readData fetches the bytes back from it. The channel list from
 * readParameters gives the results their probe numbers, so it has to be known before a measurement
 * is read. Once the measurements are in, postProcess turns their timestamps into dates relative to
 * the first date. The mapping reader at the end replaces just the measurement form and the choice
 * of the reference timestamp.
 */
#include "gui/model/RecordFiles/ResultsDeserializer.h"

#include "gui/model/Instrument/InstrumentProperties.h"
#include "gui/model/Parameters/DriftParameters.h"
#include "gui/model/Parameters/DurationParameters.h"
#include "gui/model/Parameters/PositionsParameters.h"
#include "gui/model/Parameters/ProbeParameters.h"
#include "gui/model/Parameters/RangeParameters.h"
#include "gui/model/RecordFiles/DataBlockDevice.h"
#include "gui/model/RecordFiles/RecordText.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"

#include <QFileDevice>
#include <QIODevice>
#include <QLoggingCategory>
#include <QScopedValueRollback>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>
#include <limits>

namespace
{
Q_LOGGING_CATEGORY(lcDeserializer, "ZNRGUI.Model.RecordFiles.CXmlResultsDeserializer")

// Far beyond any run, and small enough for QDateTime's own arithmetic.
constexpr quint64 kMaxOffsetMs = 1000ULL * 3600 * 24 * 366 * 10000;

// Without SkipChildElements an unexpected child inside a text element would raise a reader error,
// and the rest of the file would be lost as if it were cut short.
QString elementText(QXmlStreamReader& rReader)
{
    return rReader.readElementText(QXmlStreamReader::SkipChildElements);
}

// C locale; "nan" gives NaN, anything else unreadable 0.
double number(const QString& rText)
{
    return RecordFiles::toNumber(QStringRef(&rText));
}

// Integer counterpart of number(); readInstrument passes both to setField as converters, so they
// keep the same parameter.
int integer(const QString& rText)
{
    return RecordFiles::toInteger(QStringRef(&rText));
}

// The fields of a line between separators, empty ones left out; stops after
// max + 1 fields, so that a caller can tell "too many" without them all.
template <std::size_t N>
int splitInto(const char* pBegin, const char* pEnd, char separator,
              std::array<std::pair<const char*, const char*>, N>& rFields)
{
    // A skipped empty field takes no slot: "1;2;;3" gives the three fields 1, 2 and 3.
    int count = 0;
    const char* pStart = pBegin;
    while (count < static_cast<int>(N))
    {
        const char* pStop = std::find(pStart, pEnd, separator);
        if (pStop > pStart)
            rFields[static_cast<std::size_t>(count++)] = {pStart, pStop};
        // The last field has no separator behind it. Leaving here keeps pStart from stepping past
        // pEnd.
        if (pStop == pEnd)
            break;
        pStart = pStop + 1;
    }
    return count;
}

// The lines of the text that are not empty, at line feeds.
void splitLines(const char* pBegin, const char* pEnd, std::vector<std::pair<const char*, const char*>>& rLines)
{
    // clear() keeps the capacity, so after the first measurements a vector that is passed in again
    // needs no new allocation.
    rLines.clear();
    const char* pStart = pBegin;
    while (pStart < pEnd)
    {
        // The loop condition makes the length at least 1. Without a line feed in the rest, the
        // last line runs to pEnd.
        const void* pFound = std::memchr(pStart, '\n', static_cast<std::size_t>(pEnd - pStart));
        const char* pStop = pFound ? static_cast<const char*>(pFound) : pEnd;
        if (pStop > pStart)
            rLines.emplace_back(pStart, pStop);
        if (pStop == pEnd)
            break;
        pStart = pStop + 1;
    }
}

// The line as the writer writes it: plain numbers, no empty field, in one
// pass. False for anything else, which the splitting at separators reads.
bool readPlainProbeLine(const char* p, const char* pEnd, const char* pReadable, double (&rValues)[3], int& rValid,
                        bool& rSlope)
{
    // The largest value read here is 999999999, so valid * 10 cannot overflow in the loop below. A
    // tenth digit leaves the line to the caller's slower path.
    constexpr int kMaxIntegerDigits = 9; // within an int
    // A null return means that the text is no plain number; otherwise p stands just behind the
    // number, where the separator has to be.
    p = RecordFiles::readPlainDecimal(p, pEnd, pReadable, rValues[0]);
    if (!p || p == pEnd || *p != ';')
        return false;
    p = RecordFiles::readPlainDecimal(p + 1, pEnd, pReadable, rValues[1]);
    if (!p || p == pEnd || *p != ';')
        return false;
    ++p;
    const bool negative = p < pEnd && *p == '-';
    if (negative)
        ++p;
    int valid = 0;
    int digits = 0;
    // The cast turns a character below '0' into a large value, so one comparison tests both ends
    // of the range: '/' gives -1, which becomes 255. The test of pEnd comes first, so nothing past
    // the line is read.
    const auto isDigit = [pEnd](const char* pAt) { return pAt < pEnd && static_cast<unsigned char>(*pAt - '0') < 10; };
    for (; isDigit(p) && digits < kMaxIntegerDigits; ++p, ++digits)
        valid = valid * 10 + (*p - '0');
    // Refuses a sign or separator without digits, and a number whose digits go on after the ninth.
    if (digits == 0 || isDigit(p))
        return false;
    rValid = negative ? -valid : valid;
    // A line of three fields ends here: "12.5;0.1;16" gives the values 12.5 and 0.1, 16 valid
    // acquisitions and no slope. rValues[2] is then left untouched.
    if (p == pEnd)
    {
        rSlope = false;
        return true;
    }
    // The fourth number has to end exactly at pEnd, so a fifth field or trailing characters are
    // refused as well. The earlier outputs are already written by then; the caller must not use
    // them after false.
    if (*p != ';' || RecordFiles::readPlainDecimal(p + 1, pEnd, pReadable, rValues[2]) != pEnd)
        return false;
    rSlope = true;
    return true;
}

// Compares the local name, without a namespace prefix.
bool isName(const QXmlStreamReader& rReader, const char* pName)
{
    return rReader.name() == QLatin1String(pName);
}

// Gives midnight of that day, or an invalid date when the text does not have this form.
QDateTime readDate(const QString& rText)
{
    return QDateTime::fromString(rText, QStringLiteral("yyyy-MM-dd"));
}
} // namespace

// The text stays until the next failure and is not cleared by a new load, so errorString() means
// something only after deserialize returned false.
bool CXmlResultsDeserializer::fail(const QString& rError)
{
    m_errorString = rError;
    return false;
}

// Shared by both measurement forms, so that a wrong count reads the same whether the values come
// as lines or as a list in one element.
QString CXmlResultsDeserializer::channelListLengthError()
{
    return QStringLiteral(
        "The channel list must be the same length as the number of probe results in each measurement");
}

bool CXmlResultsDeserializer::deserialize(QIODevice* pDevice, CDataset& rDataset)
{
    // The same object may load several files. Zero stands for no channel list read so far.
    m_highestChannel = 0;
    // The XML reader reads through this wrapper, not from pDevice itself. m_pBlocks points to a
    // local object, so the rollback has to restore it on each way out, the early error returns
    // included; otherwise it would dangle.
    CDataBlockDevice blocks(pDevice);
    const QScopedValueRollback<CDataBlockDevice*> useBlocks(m_pBlocks, &blocks);
    QXmlStreamReader reader(&blocks);
    // An empty or non-XML file reads as nothing; its callers refuse it for
    // its empty scenario.
    if (!reader.readNextStartElement())
        return true;
    if (!isName(reader, "KestrovaXmlRecord") || reader.attributes().value(QLatin1String("ver")) != QLatin1String("1.0"))
    {
        return fail(QStringLiteral("The file is not a valid Kestrova XML record file (read v%1, supported v1.0 or higher)")
                        .arg(reader.attributes().value(QLatin1String("ver"))));
    }

    // The list is compared as text, so a version written another way, such as "1.10", is refused.
    static const QStringList kBodyVersions = {QStringLiteral("1.0"), QStringLiteral("1.1"), QStringLiteral("1.2"),
                                              QStringLiteral("1.3")};
    while (reader.readNextStartElement())
    {
        if (isName(reader, "header"))
        {
            while (reader.readNextStartElement())
            {
                if (!isName(reader, "dateTime8601"))
                {
                    reader.skipCurrentElement();
                    continue;
                }
                const QString text = elementText(reader);
                // Tries date and time, then the date alone, then falls back to the start of 1970
                // in local time. A valid date is needed because offsetDateTime gives an invalid
                // one for every measurement otherwise. postProcess picks the date up while the
                // body is read, so the header has to come first for its date to reach the
                // measurements.
                QDateTime first = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddThh:mm:ss"));
                if (!first.isValid())
                    first = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd"));
                if (!first.isValid())
                    first = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime);
                rDataset.setFirstMeasDateTime(first);
            }
        }
        else if (isName(reader, "body") && reader.attributes().value(QLatin1String("type")) == QLatin1String("tQDV_BODY_ZNRTOOL"))
        {
            const QString version = reader.attributes().value(QLatin1String("ver")).toString();
            if (!kBodyVersions.contains(version))
            {
                return fail(QStringLiteral("The Kestrova XML record file body is not supported. (read body v%1, "
                                           "supported v1.0 to v1.3).")
                                .arg(version));
            }
            CInstrumentProperties& instrument = *rDataset.getInstrumentProperties();
            while (reader.readNextStartElement())
            {
                if (isName(reader, "dataset"))
                {
                    // On a failure the reader stands somewhere inside the dataset, so nothing more
                    // can be read from it and the whole load ends.
                    if (!readDataset(reader, rDataset))
                        return false;
                }
                else if (isName(reader, "instrument"))
                {
                    readInstrument(reader, rDataset);
                    // Derived after readInstrument has returned, because the two limits may come
                    // in any order. Limits of 20 and 30 give 25; a NaN limit gives a NaN centre.
                    const double low = instrument.getFreqMin();
                    const double high = instrument.getFreqMax();
                    instrument.setFreqCentral(qIsNaN(low) || qIsNaN(high) ? qQNaN() : (low + high) / 2);
                }
                else
                {
                    reader.skipCurrentElement();
                }
            }
            // Waits for the end of the body, since the dataset with the channel list and the
            // instrument with its probe count may come in either order. A count of 2 or more is
            // kept. Otherwise the highest channel number is taken, not the length of the list:
            // channels 1, 2 and 5 give 5.
            if (instrument.getProbesCount() <= 1)
                instrument.setProbesCount(m_highestChannel);
        }
        else
        {
            // A body of another type also lands here and is passed over without an error.
            reader.skipCurrentElement();
        }
    }
    // A record cut short by a full disk, a power loss or a copy keeps what
    // was read up to the cut; the log says that the rest is missing.
    if (reader.hasError())
    {
        // Asks the caller's device, not the wrapper, for the name. The cast gives null for a
        // device that is no file, such as a memory buffer.
        const auto* pFile = qobject_cast<const QFileDevice*>(pDevice);
        qCWarning(lcDeserializer).noquote()
            << QStringLiteral("The record file %1 is cut short: reading stopped at line %2 (%3)")
                   .arg(pFile ? pFile->fileName() : QStringLiteral("(not a file)"))
                   .arg(reader.lineNumber())
                   .arg(reader.errorString());
    }
    // A cut is no failure: the caller gets true and finds the measurements read so far in the
    // dataset.
    return true;
}

bool CXmlResultsDeserializer::readDataset(QXmlStreamReader& rReader, CDataset& rDataset)
{
    const QXmlStreamAttributes attributes = rReader.attributes();
    const QStringRef type = attributes.value(QLatin1String("type"));
    if (!isName(rReader, "dataset") ||
        (type != QLatin1String("tQDV_DATASET_ZNRTOOL_MEASUREMENT") && type != QLatin1String("tQDV_DATASET_ZNRTOOL_MAPPING")) ||
        attributes.value(QLatin1String("ver")) != QLatin1String("1.0"))
    {
        return fail(QStringLiteral("The file does not contain a dataset of type tQDV_DATASET_ZNRTOOL_MEASUREMENT "
                                   "version 1.0"));
    }
    rDataset.setScenario(attributes.value(QLatin1String("scenario")).toString());

    // Filled by readParameters and used by position afterwards: entry i is the probe number of the
    // i-th result in each measurement. It lives as long as this dataset element.
    std::vector<int> channels;
    while (rReader.readNextStartElement())
    {
        if (isName(rReader, "comment"))
        {
            rDataset.setComment(elementText(rReader));
        }
        else if (isName(rReader, "fieldUnit"))
        {
            // The unit is accepted here and inside the parameters element; when both are there,
            // the later one in the file counts.
            rDataset.setFieldUnit(m_utils.textToUnit(elementText(rReader)));
        }
        else if (isName(rReader, "parameters"))
        {
            if (!readParameters(rReader, rDataset, channels))
                return false;
        }
        else if (isName(rReader, "measurements"))
        {
            QVector<CMeasurement*>& measurements = *rDataset.getMeasurements();
            // Read once before the loop. The check for an empty channel list below guarantees that
            // a parameters element was read before the first measurement is taken.
            const int averaging = rDataset.getRangeParameters()->getAveraging();
            while (rReader.readNextStartElement())
            {
                if (!isName(rReader, "measurement"))
                {
                    rReader.skipCurrentElement();
                    continue;
                }
                // Without the list the results could not be given probe numbers. A measurements
                // element that holds no measurement passes without one.
                if (channels.empty())
                    return fail(QStringLiteral("The channel list must appear before any measurement"));
                // Put into the dataset before it is read, so that after a failure the caller finds
                // it there and clears it with the rest.
                auto* pMeasurement = new CMeasurement();
                measurements.append(pMeasurement);
                const bool read = readMeasurement(rReader, *pMeasurement, channels);
                if (rReader.hasError())
                {
                    // The file ends inside this measurement: only the whole ones count.
                    measurements.removeLast();
                    // The list holds plain pointers, and removeLast drops just the pointer.
                    delete pMeasurement;
                    break;
                }
                pMeasurement->updateResultFlags(averaging);
                if (!read)
                    return false;
            }
            // Also runs after a cut, so that the measurements kept get their dates. The call is
            // virtual, which is how the mapping reader brings in its own reference timestamp.
            postProcess(rDataset);
            CDurationParameters& duration = *rDataset.getDurationParameters();
            // The count is that of the measurements really read, so it is right for a shortened
            // record too.
            duration.setMeasurementCount(measurements.size());
            duration.setMeasurementDuration(rDataset.durationHours());
        }
        else
        {
            rReader.skipCurrentElement();
        }
    }
    return true;
}

bool CXmlResultsDeserializer::readParameters(QXmlStreamReader& rReader, CDataset& rDataset,
                                             std::vector<int>& rChannels)
{
    CRangeParameters& range = *rDataset.getRangeParameters();
    CDurationParameters& duration = *rDataset.getDurationParameters();
    CPositionsParameters& positions = *rDataset.getPositionsParameters();
    CProbeParameters& probes = *rDataset.getProbeParameters();
    while (rReader.readNextStartElement())
    {
        if (isName(rReader, "fieldUnit"))
        {
            rDataset.setFieldUnit(m_utils.textToUnit(elementText(rReader)));
        }
        else if (isName(rReader, "averaging"))
        {
            range.setAveraging(integer(elementText(rReader)));
        }
        else if (isName(rReader, "centralFreq"))
        {
            range.setFcentral(number(elementText(rReader)));
        }
        else if (isName(rReader, "centralFreqTol"))
        {
            range.setRelativeRange(number(elementText(rReader)));
        }
        else if (isName(rReader, "minimalPeriod"))
        {
            duration.setMinimalPeriod(number(elementText(rReader)));
        }
        else if (isName(rReader, "nbMeasurementsDriftCalc"))
        {
            rDataset.getDriftParameters()->setSlopeCalculationSamples(integer(elementText(rReader)));
        }
        else if (isName(rReader, "channels"))
        {
            // Single spaces: a doubled space is a channel 0, as it always was.
            const QStringList parts = elementText(rReader).split(QLatin1Char(' '));
            // Tested before anything is added, so the list never grows past the limit. Several
            // channels elements add up: with 200 numbers held, 55 more are accepted and 56 are
            // refused.
            if (rChannels.size() + static_cast<std::size_t>(parts.size()) > static_cast<std::size_t>(kMaxChannels))
            {
                return fail(QStringLiteral("The channel list must not hold more than %1 probe numbers")
                                .arg(kMaxChannels));
            }
            for (const QString& rPart : parts)
                rChannels.push_back(integer(rPart));
            // The length of the list decides between probe array and single probe. "1 2 5" selects
            // the array with 3 measured probes and 5 as the highest channel; "3" selects probe 3
            // alone. Working on the whole list keeps this right when a second channels element
            // extends it.
            if (rChannels.size() >= 2)
            {
                probes.setUseProbeArray(true);
                m_highestChannel = *std::max_element(rChannels.begin(), rChannels.end());
                rDataset.setMeasProbesCount(static_cast<int>(rChannels.size()));
            }
            else if (rChannels.size() == 1)
            {
                probes.setUseProbeArray(false);
                probes.setSelectedProbeNumber(rChannels.front());
                m_highestChannel = rChannels.front();
                rDataset.setMeasProbesCount(1);
            }
        }
        else if (isName(rReader, "positionsCount"))
        {
            positions.setPositionsCount(integer(elementText(rReader)));
        }
        else if (isName(rReader, "angleIncrement"))
        {
            positions.setAngleIncrement(number(elementText(rReader)));
        }
        else if (isName(rReader, "repeatFirstPosition"))
        {
            // "0" means no, any other integer yes.
            positions.setRepeatFirstPosition(integer(elementText(rReader)) != 0);
        }
        else
        {
            rReader.skipCurrentElement();
        }
    }
    // These two modes are not taken from the file; setting them here replaces whatever the dataset
    // held before the load.
    duration.setStepByStepMode(false);
    duration.setStopCondition(false);
    // Has to follow the loop, because the central frequency and its tolerance may come in any
    // order.
    range.computeFminFmax();
    return true;
}

namespace
{
using C = CInstrumentProperties;
// Pairs an element name with the setter for its value. A setter fits only if it returns void and
// takes a const reference to T. The name is not copied, so it has to be a literal or otherwise
// outlive the table.
template <typename T>
using tFields = std::vector<std::pair<QLatin1String, void (C::*)(const T&)>>;

// When the element is one of the fields, reads its text into the property.
template <typename T, typename Convert>
bool setField(const tFields<T>& rFields, C& rInstrument, QXmlStreamReader& rReader, Convert convert)
{
    // When no name matches, the reader still stands at the start of the element, so the caller can
    // try the next table.
    for (const auto& rField : rFields)
    {
        if (rReader.name() == rField.first)
        {
            (rInstrument.*rField.second)(convert(elementText(rReader)));
            return true;
        }
    }
    return false;
}
} // namespace

void CXmlResultsDeserializer::readInstrument(QXmlStreamReader& rReader, CDataset& rDataset)
{
    // The tables are built at the first call and shared by later ones. An element whose text goes
    // straight into one property needs just a row here; those that set a second property have
    // their own branches below.
    static const tFields<QString> kTexts = {
        {QLatin1String("muSerialNumber"), &C::setMUSerialNum}, {QLatin1String("muUniqId"), &C::setId},
        {QLatin1String("muFwDescription"), &C::setMUDescription}, {QLatin1String("trvDescription"), &C::setTRVDescription},
        {QLatin1String("trvSerialNumber"), &C::setTRVSerialNum}, {QLatin1String("trvFwVersion"), &C::setTRVFwVer},
        {QLatin1String("paSerialNumber"), &C::setPASerialNum}, {QLatin1String("paDescription"), &C::setPADescription}};
    static const tFields<double> kNumbers = {{QLatin1String("fmin"), &C::setFreqMin},
                                             {QLatin1String("fmax"), &C::setFreqMax},
                                             {QLatin1String("period"), &C::setAcquisitionPeriod},
                                             {QLatin1String("gyromagneticFactor"), &C::setGyroRatio}};
    static const tFields<int> kIntegers = {{QLatin1String("paNbChannels"), &C::setProbesCount},
                                           {QLatin1String("paWrPrChannel"), &C::setWRProbeNumber}};
    static const tFields<QDateTime> kDates = {{QLatin1String("muCalibrationDate"), &C::setMUCalibrationDate},
                                              {QLatin1String("paNormalizationDate"), &C::setPANormDate}};

    C& instrument = *rDataset.getInstrumentProperties();
    while (rReader.readNextStartElement())
    {
        const QStringRef name = rReader.name();
        if (name == QLatin1String("muModel"))
        {
            const QString model = elementText(rReader);
            instrument.setMUModel(model);
            using eType = C::eInstrumentType;
            // Any model text that contains the digits counts, and the first match wins. An unknown
            // model gives kNone, while its text is still kept.
            instrument.setInstrumentType(model.contains(QLatin1String("6713"))   ? eType::kRQ6713
                                         : model.contains(QLatin1String("5170")) ? eType::kZNR5170
                                                                                 : eType::kNone);
        }
        else if (name == QLatin1String("muInterface"))
        {
            const QString interface = elementText(rReader);
            instrument.setMUInterfaceType(interface);
            // The search is case-sensitive: "usb" gives 0, the number for an unknown interface.
            instrument.setInterfaceNumber(interface.contains(QLatin1String("USB"))        ? 1
                                          : interface.contains(QLatin1String("Ethernet")) ? 2
                                          : interface.contains(QLatin1String("Serial"))   ? 3
                                                                                          : 0);
        }
        else if (name == QLatin1String("paModel"))
        {
            const QString model = elementText(rReader);
            instrument.setPAModel(model);
            using eType = C::eProbeArrayType;
            // The type is found as for the main unit's model above, by digits anywhere in the
            // text.
            instrument.setPAType(model.contains(QLatin1String("8081"))   ? eType::kZNR8081
                                 : model.contains(QLatin1String("8181")) ? eType::kZNR8181
                                 : model.contains(QLatin1String("5178")) ? eType::kZNR5178
                                                                         : eType::kNone);
        }
        else if (!setField(kTexts, instrument, rReader, [](const QString& rText) { return rText; }) &&
                 !setField(kNumbers, instrument, rReader, number) &&
                 !setField(kIntegers, instrument, rReader, integer) &&
                 !setField(kDates, instrument, rReader, readDate))
        {
            // Reached when none of the tables knows the name. The chain of conditions stops at the
            // first table that took the element, since its text can be read just once.
            rReader.skipCurrentElement();
        }
    }
}

// After Other the reader has not moved, so the caller can still read the element. After Read the
// element is consumed up to its end tag.
CXmlResultsDeserializer::eChild CXmlResultsDeserializer::readCommonMeasurementChild(QXmlStreamReader& rReader,
                                                                                     CMeasurement& rMeasurement)
{
    if (isName(rReader, "timestamp"))
    {
        const QString text = elementText(rReader);
        bool ok = false;
        // Stricter than the other numbers: the dates are computed from the timestamps, and a
        // silent 0 would shift them. Empty text or a number beyond 64 bits fails.
        const quint64 timestamp = text.toULongLong(&ok);
        if (!ok)
        {
            fail(QStringLiteral("Failed to read timestamp '%1' from 'timestamp' element").arg(text));
            return eChild::Failed;
        }
        rMeasurement.setTimestamp(timestamp);
    }
    else if (isName(rReader, "angle"))
    {
        rMeasurement.setAngle(number(elementText(rReader)));
    }
    else if (isName(rReader, "comment"))
    {
        rMeasurement.setComment(elementText(rReader));
    }
    else if (isName(rReader, "stats"))
    {
        while (rReader.readNextStartElement())
        {
            if (isName(rReader, "average"))
            {
                rMeasurement.setMeanFreqMeasStat(number(elementText(rReader)));
            }
            else if (isName(rReader, "min") || isName(rReader, "max"))
            {
                // The attributes belong to the start tag, and elementText moves the reader on to
                // the end tag. The probe number therefore has to be taken before the value is
                // read.
                const bool isMin = isName(rReader, "min");
                const QStringRef probe = rReader.attributes().value(QLatin1String("probe"));
                const bool hasProbe = rReader.attributes().hasAttribute(QLatin1String("probe"));
                const int probeNumber = probe.toInt();
                const double value = number(elementText(rReader));
                if (isMin)
                {
                    rMeasurement.setMinFreqMeasStat(value);
                    // Without the attribute the measurement keeps the probe number it had, instead
                    // of getting the 0 that toInt gives for missing text.
                    if (hasProbe)
                        rMeasurement.setProbeNumWithMinMeasStat(probeNumber);
                }
                else
                {
                    rMeasurement.setMaxFreqMeasStat(value);
                    if (hasProbe)
                        rMeasurement.setProbeNumWithMaxMeasStat(probeNumber);
                }
            }
            else if (isName(rReader, "stdDev"))
            {
                rMeasurement.setstdDevppmToMeanMeasStat(number(elementText(rReader)));
            }
            else
            {
                rReader.skipCurrentElement();
            }
        }
    }
    else
    {
        return eChild::Other;
    }
    return eChild::Read;
}

bool CXmlResultsDeserializer::readMeasurementChildren(QXmlStreamReader& rReader, CMeasurement& rMeasurement,
                                                      const std::function<bool()>& rReadOwnChild)
{
    // Read before the loop, while the reader still stands at the measurement's start tag. A
    // missing or unreadable index gives 0.
    rMeasurement.setIndex(rReader.attributes().value(QLatin1String("index")).toInt());
    while (rReader.readNextStartElement())
    {
        // rReadOwnChild is called just for Other, when the element is still unread. It has to
        // consume the element, or the loop would take the element's children for those of the
        // measurement.
        const eChild common = readCommonMeasurementChild(rReader, rMeasurement);
        if (common == eChild::Failed || (common == eChild::Other && !rReadOwnChild()))
            return false;
    }
    // The loop also ends when the reader meets an error, so true does not prove that the
    // measurement is whole; readDataset asks the reader itself.
    return true;
}

bool CXmlResultsDeserializer::readMeasurement(QXmlStreamReader& rReader, CMeasurement& rMeasurement,
                                              std::vector<int>& rChannels)
{
    return readMeasurementChildren(rReader, rMeasurement, [&]() {
        if (!isName(rReader, "data"))
        {
            rReader.skipCurrentElement();
            return true;
        }
        return readData(rReader, [&](const char* pBegin, const char* pEnd) {
            // Empty lines are dropped here, so a line feed right after the opening tag or before
            // the closing one does not disturb the count below.
            splitLines(pBegin, pEnd, m_lines);
            // Lines and channels are matched by position, so a different count would give results
            // to the wrong probes, or index past the end of the list.
            if (m_lines.size() != rChannels.size())
                return fail(channelListLengthError());
            QVector<CProbeResult*>& results = *rMeasurement.getProbeResults();
            results.reserve(results.size() + static_cast<int>(m_lines.size()));
            for (std::size_t i = 0; i < m_lines.size(); ++i)
            {
                // Appended before it is read, so a result whose line fails is held by the
                // measurement and not lost.
                auto* pResult = new CProbeResult();
                results.append(pResult);
                // The end of the whole text is passed as the readable limit, not the end of the
                // line: the number reader may look past the line, but not past the text.
                if (!readProbeResult(m_lines[i].first, m_lines[i].second, rChannels[i], *pResult, pEnd))
                    return false;
            }
            return true;
        });
    });
}

bool CXmlResultsDeserializer::readData(QXmlStreamReader& rReader,
                                       const std::function<bool(const char*, const char*)>& rReadLines)
{
    // As the element's text with its child elements skipped, unless it holds
    // a block the device took out.
    QString text;
    bool isBlock = false;
    // Hides the function number() inside this method.
    qulonglong number = 0;
    for (;;)
    {
        // The device leaves a processing instruction in place of the data it took out, with the
        // block's number as its content. Plain text may come in several pieces, for instance
        // around an XML comment, and is joined. Children have to be skipped whole, or their end
        // tag would be taken for the end of the data element.
        const QXmlStreamReader::TokenType token = rReader.readNext();
        if (token == QXmlStreamReader::Characters || token == QXmlStreamReader::EntityReference)
            text += rReader.text();
        else if (token == QXmlStreamReader::ProcessingInstruction && m_pBlocks &&
                 rReader.processingInstructionTarget() == m_pBlocks->target())
            number = rReader.processingInstructionData().trimmed().toULongLong(&isBlock);
        else if (token == QXmlStreamReader::StartElement)
            rReader.skipCurrentElement();
        else if (token == QXmlStreamReader::EndElement || token == QXmlStreamReader::Invalid)
            break;
    }
    const char* pBegin = nullptr;
    const char* pEnd = nullptr;
    // isBlock can be true only when m_pBlocks was set, so the pointer is valid here. A block takes
    // precedence over text around the instruction; a number the device does not know falls back to
    // that text.
    if (isBlock && m_pBlocks->block(number, pBegin, pEnd))
        return rReadLines(pBegin, pEnd);
    // The lines point into this array, so it has to stay alive during the call. The pointers left
    // in m_lines are stale afterwards, and splitLines replaces them before the next use.
    const QByteArray bytes = text.toUtf8();
    return rReadLines(bytes.constData(), bytes.constData() + bytes.size());
}

bool CXmlResultsDeserializer::readProbeResult(const char* pBegin, const char* pEnd, int channel,
                                              CProbeResult& rProbeResult, const char* pReadable)
{
    // The number comes from the channel list; the data line itself does not carry it.
    rProbeResult.setProbeNumber(channel);
    double values[3] = {0, 0, 0};
    int valid = 0;
    bool slope = false;
    // The quick way is tried first. When it gives up it may have filled some of these variables,
    // so the branch sets again each one that is used below.
    if (!readPlainProbeLine(pBegin, pEnd, pReadable, values, valid, slope))
    {
        // One slot more than the four fields allowed, so that a line with too many shows as a
        // count of 5 and is refused.
        std::array<std::pair<const char*, const char*>, 5> fields;
        const int count = splitInto(pBegin, pEnd, ';', fields);
        if (count < 3 || count > 4)
            return fail(QStringLiteral("A probe result ('data' element) must contain at least 3 and at most 4 fields"));
        values[0] = RecordFiles::toNumber(fields[0].first, fields[0].second);
        values[1] = RecordFiles::toNumber(fields[1].first, fields[1].second);
        valid = RecordFiles::toInteger(fields[2].first, fields[2].second);
        slope = count == 4;
        if (slope)
            values[2] = RecordFiles::toNumber(fields[3].first, fields[3].second);
    }
    // The slope is set just when the line has a fourth field; otherwise the result keeps the one
    // it was created with.
    rProbeResult.setFrequency(values[0]);
    rProbeResult.setStdDev(values[1]);
    rProbeResult.setNbValidAcquisitions(valid);
    if (slope)
        rProbeResult.setSlope(values[2]);
    return true;
}

QDateTime CXmlResultsDeserializer::offsetDateTime(const QDateTime& rFirst, qint64 firstMs, quint64 timestamp,
                                                  quint64 reference)
{
    // No offset can be applied to an invalid first date, so the measurement gets an invalid one
    // too.
    if (!rFirst.isValid())
        return QDateTime();
    // The smaller timestamp is taken from the larger, because an unsigned difference the other way
    // would wrap to a huge number. With reference 5000 and timestamp 2000 the distance is 3000,
    // and the sign put back below gives a date 3 seconds before the first one. The limit also
    // makes the cast to a signed type fit.
    const quint64 distance = std::min(timestamp > reference ? timestamp - reference : reference - timestamp,
                                      kMaxOffsetMs);
    const qint64 offset = static_cast<qint64>(distance);
    // What addMSecs gives, without converting the first date back to UTC for
    // every measurement.
    QDateTime dateTime = rFirst;
    // Changing the copy keeps the time zone setting of the first date.
    dateTime.setMSecsSinceEpoch(firstMs + (timestamp >= reference ? offset : -offset));
    return dateTime;
}

void CXmlResultsDeserializer::postProcess(CDataset& rDataset)
{
    const QVector<CMeasurement*>& measurements = *rDataset.getMeasurements();
    // first() must not be called on an empty list. The dataset's first timestamp then stays as it
    // was.
    if (measurements.isEmpty())
        return;
    // The first measurement in file order is the reference, even if a later one has a smaller
    // timestamp; that one gets an earlier date.
    const quint64 reference = measurements.first()->getTimestamp();
    rDataset.setFirstMeasTimeStamp(reference);
    const QDateTime first = rDataset.getFirstMeasDateTime();
    // Converted once here, for all the measurements.
    const qint64 firstMs = first.toMSecsSinceEpoch();
    for (CMeasurement* pMeasurement : measurements)
        pMeasurement->setDateTime(offsetDateTime(first, firstMs, pMeasurement->getTimestamp(), reference));
}

bool CXmlMappingResultsDeserializer::readMeasurement(QXmlStreamReader& rReader, CMeasurement& rMeasurement,
                                                     std::vector<int>& rChannels)
{
    // The results are created before any element is read, one per channel in list order, so a
    // measurement without some of its elements still has them all. The elements below then just
    // fill in values by position.
    QVector<CProbeResult*>& results = *rMeasurement.getProbeResults();
    for (int channel : rChannels)
    {
        auto* pResult = new CProbeResult();
        pResult->setProbeNumber(channel);
        results.append(pResult);
    }
    return readMeasurementChildren(rReader, rMeasurement, [&]() {
        const bool isFrequency = isName(rReader, "freq");
        const bool isDeviation = isName(rReader, "stdDev");
        if (!isFrequency && !isDeviation && !isName(rReader, "nbValid"))
        {
            rReader.skipCurrentElement();
            return true;
        }
        // The parts split off below are references into this string, so it has to outlive the
        // loop.
        const QString text = elementText(rReader);
        const QVector<QStringRef> values = text.splitRef(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Checked before the loop, which indexes results with the position of a value. Doubled
        // spaces do no harm here, as empty parts are skipped. With channels 4, 7 and 9, the second
        // value goes to probe 7.
        if (values.size() != results.size())
            return fail(channelListLengthError());
        for (int i = 0; i < values.size(); ++i)
        {
            if (isFrequency)
                results[i]->setFrequency(RecordFiles::toNumber(values.at(i)));
            else if (isDeviation)
                results[i]->setStdDev(RecordFiles::toNumber(values.at(i)));
            else
                results[i]->setNbValidAcquisitions(RecordFiles::toInteger(values.at(i)));
        }
        return true;
    });
}

void CXmlMappingResultsDeserializer::postProcess(CDataset& rDataset)
{
    const QVector<CMeasurement*>& measurements = *rDataset.getMeasurements();
    if (measurements.isEmpty())
        return;
    // Starts at the largest value, so the first measurement replaces it whatever its timestamp.
    // With the smallest as reference, no measurement is dated before the first date: timestamps
    // 700, 500 and 900 give the reference 500 and offsets of 200, 0 and 400 milliseconds.
    quint64 smallest = std::numeric_limits<quint64>::max();
    for (const CMeasurement* pMeasurement : measurements)
        smallest = std::min(smallest, pMeasurement->getTimestamp());
    rDataset.setFirstMeasTimeStamp(smallest);
    // The header's date is thus taken as that of the earliest measurement, wherever it stands in
    // the file.
    const QDateTime first = rDataset.getFirstMeasDateTime();
    const qint64 firstMs = first.toMSecsSinceEpoch();
    for (CMeasurement* pMeasurement : measurements)
        pMeasurement->setDateTime(offsetDateTime(first, firstMs, pMeasurement->getTimestamp(), smallest));
}
