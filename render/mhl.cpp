#include "render/mhl.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {
const QString kManifestNs = QStringLiteral("urn:ASC:MHL:v2.0");
const QString kChainNs = QStringLiteral("urn:ASC:MHL:DIRECTORY:v2.0");

QDateTime readDateTime(const QString& text) {
    return QDateTime::fromString(text.trimmed(), Qt::ISODate);
}

QString fail(QString* error, const QString& why) {
    if (error)
        *error = why;
    return why;
}

// Collects the text of the current element and of nothing below it.
QString elementText(QXmlStreamReader& xml) {
    return xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
}

void readHash(QXmlStreamReader& xml, MhlManifest& manifest) {
    MhlHash hash;
    bool hasXxh64 = false;
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == QLatin1String("path")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            hash.size =
                attributes.hasAttribute("size") ? attributes.value("size").toLongLong() : -1;
            hash.modified = readDateTime(attributes.value("lastmodificationdate").toString());
            // As written: a name may begin or end with a space.
            hash.path = xml.readElementText(QXmlStreamReader::SkipChildElements);
        } else if (name == QLatin1String("xxh64")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            hash.action = attributes.value("action").toString();
            hash.hashDate = readDateTime(attributes.value("hashdate").toString());
            hash.xxh64 = elementText(xml).toLower();
            hasXxh64 = true;
        } else {
            xml.skipCurrentElement();
        }
    }
    if (hasXxh64 && !hash.path.isEmpty())
        manifest.hashes.push_back(hash);
}
} // namespace

bool mhlCanHold(const QString& text) {
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f) ||
            c.unicode() == 0xfffe || c.unicode() == 0xffff)
            return false;
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

QString mhlShownName(const QString& text) {
    QString shown;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
            shown += "\\x" + QString("%1").arg(c.unicode(), 2, 16, QChar('0')).toUpper();
        else
            shown += c;
    }
    return shown;
}

QString mhlDateTime(const QDateTime& when) {
    const QDateTime local = when.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QByteArray mhlManifestXml(const MhlManifest& manifest) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement("hashlist");
    xml.writeDefaultNamespace(kManifestNs);
    xml.writeAttribute("version", "2.0");

    xml.writeStartElement("creatorinfo");
    xml.writeTextElement("creationdate", mhlDateTime(manifest.created));
    xml.writeTextElement("hostname", manifest.hostname);
    xml.writeStartElement("tool");
    xml.writeAttribute("version", manifest.toolVersion);
    xml.writeCharacters(manifest.tool);
    xml.writeEndElement();
    xml.writeEndElement();

    xml.writeStartElement("processinfo");
    xml.writeTextElement("process", manifest.process);
    xml.writeEndElement();

    // The schema wants at least one entry in <hashes>, so an empty list leaves it out.
    if (!manifest.hashes.empty()) {
        xml.writeStartElement("hashes");
        for (const MhlHash& hash : manifest.hashes) {
            xml.writeStartElement("hash");
            xml.writeStartElement("path");
            xml.writeAttribute("size", QString::number(hash.size));
            xml.writeAttribute("lastmodificationdate", mhlDateTime(hash.modified));
            xml.writeCharacters(hash.path);
            xml.writeEndElement();
            xml.writeStartElement("xxh64");
            xml.writeAttribute("action", hash.action);
            xml.writeAttribute("hashdate", mhlDateTime(hash.hashDate));
            xml.writeCharacters(hash.xxh64);
            xml.writeEndElement();
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

QByteArray mhlChainXml(const std::vector<MhlChainEntry>& chain) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement("ascmhldirectory");
    xml.writeDefaultNamespace(kChainNs);
    for (const MhlChainEntry& entry : chain) {
        xml.writeStartElement("hashlist");
        xml.writeAttribute("sequencenr", QString::number(entry.sequence));
        xml.writeTextElement("path", entry.path);
        xml.writeTextElement("c4", entry.c4);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

std::optional<MhlManifest> parseMhlManifest(const QByteArray& text, QString* error) {
    QXmlStreamReader xml(text);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("hashlist") ||
        xml.namespaceUri() != kManifestNs) {
        fail(error, "not an ASC MHL manifest");
        return std::nullopt;
    }
    MhlManifest manifest;
    manifest.process.clear();
    while (xml.readNextStartElement()) {
        const auto section = xml.name();
        if (section == QLatin1String("creatorinfo")) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("creationdate")) {
                    manifest.created = readDateTime(elementText(xml));
                } else if (xml.name() == QLatin1String("hostname")) {
                    manifest.hostname = elementText(xml);
                } else if (xml.name() == QLatin1String("tool")) {
                    manifest.toolVersion = xml.attributes().value("version").toString();
                    manifest.tool = elementText(xml);
                } else {
                    xml.skipCurrentElement();
                }
            }
        } else if (section == QLatin1String("processinfo")) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("process"))
                    manifest.process = elementText(xml);
                else
                    xml.skipCurrentElement();
            }
        } else if (section == QLatin1String("hashes")) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("hash"))
                    readHash(xml, manifest);
                else
                    xml.skipCurrentElement();
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError()) {
        fail(error, QString("malformed manifest: %1").arg(xml.errorString()));
        return std::nullopt;
    }
    return manifest;
}

std::optional<std::vector<MhlChainEntry>> parseMhlChain(const QByteArray& text, QString* error) {
    QXmlStreamReader xml(text);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("ascmhldirectory") ||
        xml.namespaceUri() != kChainNs) {
        fail(error, "not an ASC MHL chain");
        return std::nullopt;
    }
    std::vector<MhlChainEntry> chain;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("hashlist")) {
            xml.skipCurrentElement();
            continue;
        }
        MhlChainEntry entry;
        bool numbered = false;
        entry.sequence = xml.attributes().value("sequencenr").toInt(&numbered);
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("path"))
                entry.path = elementText(xml);
            else if (xml.name() == QLatin1String("c4"))
                entry.c4 = elementText(xml);
            else
                xml.skipCurrentElement();
        }
        if (!numbered || entry.path.isEmpty()) {
            fail(error, "a chain entry lacks its number or manifest name");
            return std::nullopt;
        }
        chain.push_back(entry);
    }
    if (xml.hasError()) {
        fail(error, QString("malformed chain: %1").arg(xml.errorString()));
        return std::nullopt;
    }
    return chain;
}
