/*
 * Turns a dataset into an XML record in one pass through a stream writer on the results file's
 * device. serialize() fixes the order of the document: header, instrument, parameters, headings,
 * then one element per measurement. It reaches headings and measurements through virtual calls, so
 * the mapping variant changes those two parts and keeps the frame. The append position is marked
 * between the last measurement and the closing elements, which lets appendMeasurement() add to the
 * same list later without rewriting the document. Success here means the writer saw no error; the
 * data is committed only when the caller closes the file.
 */
#include "gui/model/RecordFiles/ResultsSerializer.h"

#include "gui/app/Utils.h"
#include "gui/model/Instrument/InstrumentProperties.h"
#include "gui/model/Parameters/DriftParameters.h"
#include "gui/model/Parameters/DurationParameters.h"
#include "gui/model/Parameters/PositionsParameters.h"
#include "gui/model/Parameters/RangeParameters.h"
#include "gui/model/RecordFiles/RecordText.h"
#include "gui/model/RecordFiles/ResultsFile.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"

#include <QStringList>
#include <QXmlStreamWriter>

using RecordFiles::fixed;
using RecordFiles::shortest;

namespace
{
const QString kDateForm = QStringLiteral("yyyy-MM-dd");

// An invalid date gives an empty string, so its element is still written, but without text. A
// valid 5 March 2024 at any hour becomes 2024-03-05.
QString dateText(const QDateTime& rDate)
{
    return rDate.isValid() ? rDate.toString(kDateForm) : QString();
}

// Both spellings count as mapping, and the comparison is case sensitive. The answer only decides
// whether writeParameters() adds the position elements; the layout of the measurements depends on
// which serializer class is used.
bool isMappingScenario(const QString& rScenario)
{
    return rScenario == QLatin1String("FieldMapping") || rScenario == QLatin1String("Mapping");
}
} // namespace

CXmlResultsSerializer::CXmlResultsSerializer() : CXmlResultsSerializer(QStringLiteral("tQDV_DATASET_ZNRTOOL_MEASUREMENT"))
{
}

// The decimals are read here as well as in serialize(), because the public write methods can be
// called directly and format their numbers with them.
CXmlResultsSerializer::CXmlResultsSerializer(const QString& rDatasetType)
    : m_decimals(RecordFiles::sDecimals::current()), m_datasetType(rDatasetType)
{
}

bool CXmlResultsSerializer::hasSlopeColumn(CDataset& rDataset)
{
    return rDataset.getDriftParameters()->getSlopeCalculationSamples() > 0;
}

// Both values are unsigned, so a plain subtraction would wrap to a huge number for a measurement
// earlier than the reference. With reference 1000, timestamp 1500 gives 500 and 900 gives 0. A
// zero on either side means there is nothing to subtract from or with, and the timestamp passes
// through unchanged.
quint64 CXmlResultsSerializer::relativeTimestamp(quint64 timestamp, quint64 reference)
{
    if (reference == 0 || timestamp == 0)
        return timestamp;
    return timestamp > reference ? timestamp - reference : 0;
}

// Meant for text that comes from users or devices. Numbers and dates formatted here go straight to
// the writer's own method of the same name, as they hold plain characters only.
void CXmlResultsSerializer::writeTextElement(QXmlStreamWriter& rWriter, const QString& rName, const QString& rText)
{
    rWriter.writeTextElement(rName, RecordFiles::cleanXmlText(rText));
}

bool CXmlResultsSerializer::serialize(CDataset& rDataset, CResultsFile& rFile, const QString& rSrc)
{
    const QVector<CMeasurement*>& measurements = *rDataset.getMeasurements();
    QIODevice* pDevice = rFile.device();
    // The order of the tests matters: first() may be called only on a list known to hold
    // something. Only the first measurement is checked for probe results, since it also supplies
    // the channel list in writeParameters().
    if (!pDevice || measurements.isEmpty() || measurements.first()->probeResults().isEmpty())
    {
        rFile.discard();
        return false;
    }
    // Decided once and passed to both headings and measurements, so that the announced columns and
    // the values in each data line agree.
    const bool withSlope = hasSlopeColumn(rDataset);
    m_decimals = RecordFiles::sDecimals::current();

    // The writer works directly on the device and does not own it. Elements left open from here on
    // stay on its stack until writeEndDocument().
    QXmlStreamWriter writer(pDevice);
    writer.setAutoFormatting(true);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("KestrovaXmlRecord"));
    writer.writeAttribute(QStringLiteral("ver"), QStringLiteral("1.0"));

    writer.writeStartElement(QStringLiteral("header"));
    writeTextElement(writer, QStringLiteral("src"), rSrc);
    writer.writeTextElement(QStringLiteral("dateTime8601"),
                            rDataset.getFirstMeasDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));
    writer.writeTextElement(QStringLiteral("descr"), QStringLiteral("ZNR Measurement Record File, Kestrova"));
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("body"));
    // The record, the body and the dataset each carry a version of their own, so a change in one
    // level's layout need not touch the other two.
    writer.writeAttribute(QStringLiteral("type"), QStringLiteral("tQDV_BODY_ZNRTOOL"));
    writer.writeAttribute(QStringLiteral("ver"), QStringLiteral("1.3"));
    writeInstrument(writer, rDataset);

    writer.writeStartElement(QStringLiteral("dataset"));
    writer.writeAttribute(QStringLiteral("type"), m_datasetType);
    writer.writeAttribute(QStringLiteral("ver"), QStringLiteral("1.0"));
    // Attributes bypass the cleaning helper, so the scenario text is cleaned by hand here.
    writer.writeAttribute(QStringLiteral("scenario"), RecordFiles::cleanXmlText(rDataset.getScenario()));
    if (!rDataset.getComment().isEmpty())
        writeTextElement(writer, QStringLiteral("comment"), rDataset.getComment());
    writeParameters(writer, rDataset);
    writeHeadings(writer, withSlope);

    writer.writeStartElement(QStringLiteral("measurements"));
    // One reference serves the whole list. Appended measurements must be given the same one, or
    // their times would not line up with those already in the file.
    const quint64 reference = rDataset.getFirstMeasTimeStamp();
    for (CMeasurement* pMeasurement : measurements)
        writeMeasurement(writer, *pMeasurement, withSlope, reference);
    // Appends of the recovery copy go here, before the closing elements.
    rFile.markAppendPosition();
    // Closes everything still open in one call: measurements, dataset, body and the root element.
    // This is the closing text that an append later has to put back after the new measurement.
    writer.writeEndDocument();

    // The writer keeps its error state once a write has failed, so one test at the end covers all
    // the calls above. Discarding leaves the previous file in place.
    if (writer.hasError())
    {
        rFile.discard();
        return false;
    }
    return true;
}

// Expects the instrument properties to exist, as the pointer is used without a test. Elements are
// written even when their text is empty, which keeps the set of elements the same for every
// instrument.
void CXmlResultsSerializer::writeInstrument(QXmlStreamWriter& rWriter, CDataset& rDataset)
{
    const CInstrumentProperties& properties = *rDataset.getInstrumentProperties();
    rWriter.writeStartElement(QStringLiteral("instrument"));
    writeTextElement(rWriter, QStringLiteral("muModel"), properties.getMUModel());
    writeTextElement(rWriter, QStringLiteral("muSerialNumber"), properties.getMUSerialNum());
    rWriter.writeTextElement(QStringLiteral("muCalibrationDate"), dateText(properties.getMUCalibrationDate()));
    writeTextElement(rWriter, QStringLiteral("muUniqId"), properties.getId());
    writeTextElement(rWriter, QStringLiteral("muFwDescription"), properties.getMUDescription());
    writeTextElement(rWriter, QStringLiteral("muInterface"), properties.getMUInterfaceType());
    writeTextElement(rWriter, QStringLiteral("trvDescription"), properties.getTRVDescription());
    writeTextElement(rWriter, QStringLiteral("trvSerialNumber"), properties.getTRVSerialNum());
    writeTextElement(rWriter, QStringLiteral("trvFwVersion"), properties.getTRVFwVer());
    writeTextElement(rWriter, QStringLiteral("paModel"), properties.getPAModel());
    writeTextElement(rWriter, QStringLiteral("paSerialNumber"), properties.getPASerialNum());
    writeTextElement(rWriter, QStringLiteral("paDescription"), properties.getPADescription());
    rWriter.writeTextElement(QStringLiteral("paNormalizationDate"), dateText(properties.getPANormDate()));
    rWriter.writeTextElement(QStringLiteral("fmin"), fixed(properties.getFreqMin(), m_decimals.mhz));
    rWriter.writeTextElement(QStringLiteral("fmax"), fixed(properties.getFreqMax(), m_decimals.mhz));
    rWriter.writeTextElement(QStringLiteral("gyromagneticFactor"), fixed(properties.getGyroRatio(), m_decimals.mhz));
    // The period has a fixed six decimals, independent of the current decimals used for the
    // frequencies around it.
    rWriter.writeTextElement(QStringLiteral("period"), fixed(properties.getAcquisitionPeriod(), 6));
    rWriter.writeTextElement(QStringLiteral("paNbChannels"), QString::number(properties.getProbesCount()));
    rWriter.writeTextElement(QStringLiteral("paWrPrChannel"), QString::number(properties.getWRProbeNumber()));
    rWriter.writeEndElement();
}

void CXmlResultsSerializer::writeParameters(QXmlStreamWriter& rWriter, CDataset& rDataset)
{
    // serialize() has already ruled out an empty dataset, but this method is public and may be
    // called on its own. Without measurements it writes a channel count of 0 and an empty channel
    // list.
    const QVector<CProbeResult*> firstResults =
        rDataset.getMeasurements()->isEmpty() ? QVector<CProbeResult*>()
                                              : rDataset.getMeasurements()->first()->probeResults();
    // Lists probe numbers, not positions, so gaps remain visible: probes 1, 2 and 4 give
    // nbChannels 3 and channels "1 2 4". The order is that of the values within each measurement.
    QStringList channels;
    for (const CProbeResult* pResult : firstResults)
        channels << QString::number(pResult->getProbeNumber());

    const CRangeParameters& range = *rDataset.getRangeParameters();
    rWriter.writeStartElement(QStringLiteral("parameters"));
    rWriter.writeTextElement(QStringLiteral("fieldUnit"), CUtils::unitTypeLabel(CUnit::MHZ));
    rWriter.writeTextElement(QStringLiteral("nbChannels"), QString::number(firstResults.size()));
    rWriter.writeTextElement(QStringLiteral("averaging"), QString::number(range.getAveraging()));
    rWriter.writeTextElement(QStringLiteral("centralFreq"), fixed(range.getFcentral(), m_decimals.mhz));
    rWriter.writeTextElement(QStringLiteral("centralFreqTol"), fixed(range.getRelativeRange(), m_decimals.mhz));
    rWriter.writeTextElement(QStringLiteral("minimalPeriod"),
                             fixed(rDataset.getDurationParameters()->getMinimalPeriod(), m_decimals.minute));
    // The same number hasSlopeColumn() tests: above 0, the time-series data lines have a fourth
    // value.
    rWriter.writeTextElement(QStringLiteral("nbMeasurementsDriftCalc"),
                             QString::number(rDataset.getDriftParameters()->getSlopeCalculationSamples()));
    rWriter.writeTextElement(QStringLiteral("channels"), channels.join(QLatin1Char(' ')));
    // Position settings are read and written for mapping scenarios only; other records leave the
    // three elements out altogether.
    if (isMappingScenario(rDataset.getScenario()))
    {
        const CPositionsParameters& positions = *rDataset.getPositionsParameters();
        rWriter.writeTextElement(QStringLiteral("positionsCount"), QString::number(positions.getPositionsCount()));
        rWriter.writeTextElement(QStringLiteral("angleIncrement"), shortest(positions.getAngleIncrement()));
        rWriter.writeTextElement(QStringLiteral("repeatFirstPosition"),
                                 positions.getRepeatFirstPosition() ? QStringLiteral("1") : QStringLiteral("0"));
    }
    rWriter.writeEndElement();
}

void CXmlResultsSerializer::writeHeadings(QXmlStreamWriter& rWriter, bool withSlope)
{
    // The two pointers refer to string literals, which live as long as the program, so copying a
    // column is harmless. A null units pointer marks a column without unit, and its attribute is
    // then omitted.
    struct sColumn
    {
        const char* index;
        const char* units;
        QString text;
    };
    QVector<sColumn> columns = {
        {"1", "MHz", QStringLiteral("NMR Field [%1]").arg(CUtils::unitTypeLabel(CUnit::MHZ))},
        {"2", "ppm", QStringLiteral("Standard Deviation [ppm]")},
        {"3", nullptr, QStringLiteral("No.Valid Acquisitions")},
    };
    // The slope comes last here because writeMeasurement() puts it last in the line; the two
    // orders must change together.
    if (withSlope)
        columns.append({"4", "ppm/h", QStringLiteral("Slope [ppm/h]")});

    rWriter.writeStartElement(QStringLiteral("headings"));
    for (const sColumn& rColumn : columns)
    {
        rWriter.writeStartElement(QStringLiteral("col"));
        rWriter.writeAttribute(QStringLiteral("index"), QLatin1String(rColumn.index));
        if (rColumn.units)
            rWriter.writeAttribute(QStringLiteral("units"), QLatin1String(rColumn.units));
        rWriter.writeCharacters(rColumn.text);
        rWriter.writeEndElement();
    }
    rWriter.writeEndElement();
}

// Writes one text line per probe, with values split by semicolons in the order of the headings.
// With three decimals for frequency and two for deviation, 63.5 MHz, 0.25 ppm and 8 valid
// acquisitions give "63.500;0.25;8", and a slope would follow after one more semicolon.
void CXmlResultsSerializer::writeMeasurement(QXmlStreamWriter& rWriter, CMeasurement& rMeasurement, bool withSlope,
                                             quint64 reference)
{
    rWriter.writeStartElement(QStringLiteral("measurement"));
    rWriter.writeAttribute(QStringLiteral("index"), QString::number(rMeasurement.getIndex()));
    rWriter.writeTextElement(QStringLiteral("timestamp"),
                             QString::number(relativeTimestamp(rMeasurement.getTimestamp(), reference)));
    // NaN stands for a measurement without an angle, and the element is then left out.
    if (!qIsNaN(rMeasurement.getAngle()))
        rWriter.writeTextElement(QStringLiteral("angle"), fixed(rMeasurement.getAngle(), m_decimals.degree));
    if (!rMeasurement.getComment().isEmpty())
        writeTextElement(rWriter, QStringLiteral("comment"), rMeasurement.getComment());

    // Collected as bytes and handed over in one call, so the numbers need no temporary strings.
    // The 32 bytes per probe are an estimate that saves reallocations; longer lines still fit, as
    // the array grows.
    QByteArray data;
    data.reserve(rMeasurement.probeResults().size() * 32);
    for (const CProbeResult* pResult : rMeasurement.probeResults())
    {
        RecordFiles::appendFixed(data, pResult->getFrequency(), m_decimals.mhz);
        data += ';';
        RecordFiles::appendFixed(data, pResult->getStdDev(), m_decimals.ppm);
        data += ';';
        data += QByteArray::number(pResult->getNbValidAcquisitions());
        if (withSlope)
        {
            // The separator belongs to the optional value, so a line without slope does not end in
            // a semicolon. The slope is written in shortest form, not with a fixed number of
            // decimals.
            data += ';';
            RecordFiles::appendShortest(data, pResult->getSlope());
        }
        data += '\n';
    }
    rWriter.writeTextElement(QStringLiteral("data"), QString::fromLatin1(data));
    rWriter.writeEndElement();
}

// Writes a bare measurement element, with no XML declaration, since it lands inside a document
// that already has one. The call to writeMeasurement() is virtual, so a mapping serializer appends
// in its own layout. The caller must pass the withSlope and reference used for the rest of the
// file.
bool CXmlResultsSerializer::appendMeasurement(CMeasurement& rMeasurement, CResultsFile& rFile, bool withSlope,
                                              quint64 reference)
{
    QIODevice* pDevice = rFile.device();
    if (!pDevice)
        return false;
    m_decimals = RecordFiles::sDecimals::current();
    // A writer of its own: its indentation restarts at the left margin.
    QXmlStreamWriter writer(pDevice);
    writer.setAutoFormatting(true);
    writeMeasurement(writer, rMeasurement, withSlope, reference);
    // Marked after the element is complete, so the next append starts behind this one and the
    // closing text stays behind both.
    rFile.markAppendPosition();
    return !writer.hasError();
}

CXmlMappingResultsSerializer::CXmlMappingResultsSerializer()
    : CXmlResultsSerializer(QStringLiteral("tQDV_DATASET_ZNRTOOL_MAPPING"))
{
}

// serialize() calls this for every kind of record, so the empty body is what keeps headings out of
// mapping files.
void CXmlMappingResultsSerializer::writeHeadings(QXmlStreamWriter&, bool) {}

// Turns the layout around: one list per quantity instead of one line per probe. Entry n of each
// list belongs to the same probe, in the order of the channels parameter when the probe results
// keep the first measurement's order. The slope flag is ignored, as this layout has no place for a
// slope.
void CXmlMappingResultsSerializer::writeMeasurement(QXmlStreamWriter& rWriter, CMeasurement& rMeasurement, bool,
                                                    quint64 reference)
{
    QByteArray frequencies;
    QByteArray deviations;
    QByteArray valid;
    for (const CProbeResult* pResult : rMeasurement.probeResults())
    {
        // The list of valid counts tells whether this is the first probe, since a number always
        // adds at least one character. It must be tested before anything is added to it. Two
        // probes with 8 and 7 valid acquisitions give "8 7", without a space at either end.
        const char* pSeparator = valid.isEmpty() ? "" : " ";
        frequencies += pSeparator;
        RecordFiles::appendFixed(frequencies, pResult->getFrequency(), m_decimals.mhz);
        deviations += pSeparator;
        RecordFiles::appendFixed(deviations, pResult->getStdDev(), m_decimals.ppm);
        valid += pSeparator;
        valid += QByteArray::number(pResult->getNbValidAcquisitions());
    }
    // The default probe argument is a null string, which leaves the attribute out; only the
    // minimum and maximum name the probe they came from.
    const auto writeWithUnits = [&rWriter](const QString& rName, const char* pUnits, const QString& rText,
                                           const QString& rProbe = QString()) {
        rWriter.writeStartElement(rName);
        rWriter.writeAttribute(QStringLiteral("units"), QLatin1String(pUnits));
        if (!rProbe.isNull())
            rWriter.writeAttribute(QStringLiteral("probe"), rProbe);
        rWriter.writeCharacters(rText);
        rWriter.writeEndElement();
    };

    rWriter.writeStartElement(QStringLiteral("measurement"));
    rWriter.writeAttribute(QStringLiteral("index"), QString::number(rMeasurement.getIndex()));
    rWriter.writeTextElement(QStringLiteral("timestamp"),
                             QString::number(relativeTimestamp(rMeasurement.getTimestamp(), reference)));
    if (!rMeasurement.getComment().isEmpty())
        writeTextElement(rWriter, QStringLiteral("comment"), rMeasurement.getComment());
    writeWithUnits(QStringLiteral("angle"), "deg", fixed(rMeasurement.getAngle(), m_decimals.degree));
    writeWithUnits(QStringLiteral("freq"), "MHz", QString::fromLatin1(frequencies));
    writeWithUnits(QStringLiteral("stdDev"), "ppm", QString::fromLatin1(deviations));
    rWriter.writeTextElement(QStringLiteral("nbValid"), QString::fromLatin1(valid));

    // These figures are read from the measurement, not worked out from the lists above. The stdDev
    // in here is a single value across the probes, while the element of the same name outside
    // stats lists one value per probe.
    rWriter.writeStartElement(QStringLiteral("stats"));
    writeWithUnits(QStringLiteral("average"), "MHz", fixed(rMeasurement.getMeanFreqMeasStat(), m_decimals.mhz));
    writeWithUnits(QStringLiteral("min"), "MHz", fixed(rMeasurement.getMinFreqMeasStat(), m_decimals.mhz),
                   QString::number(rMeasurement.getProbeNumWithMinMeasStat()));
    writeWithUnits(QStringLiteral("max"), "MHz", fixed(rMeasurement.getMaxFreqMeasStat(), m_decimals.mhz),
                   QString::number(rMeasurement.getProbeNumWithMaxMeasStat()));
    writeWithUnits(QStringLiteral("stdDev"), "ppm",
                   fixed(rMeasurement.getstdDevppmToMeanMeasStat(), m_decimals.ppm));
    rWriter.writeEndElement();
    rWriter.writeEndElement();
}
