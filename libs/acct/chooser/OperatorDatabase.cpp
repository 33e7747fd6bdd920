/*
 * Parses the provider XML with a streaming reader, walking serviceproviders, country, provider,
 * gsm and apn in that order. For each provider it keeps the first name and only the access points
 * that have a usage of type mms. Country names come from Qt's locale data. Any XML error discards
 * every provider and reports the line, so a partial list is never returned. FilterOperators then
 * scans the loaded providers by index for the chooser.
 */
#include "libs/acct/chooser/OperatorDatabase.h"

#include "config/Text.h"

#include <QFile>
#include <QLocale>
#include <QXmlStreamReader>

namespace tarv {

namespace {

// Text is trimmed because element text in the file often carries surrounding whitespace.
std::string Std(const QString& text) {
    return text.trimmed().toStdString();
}

// A code that Qt does not know is shown upper-cased instead, so "xx" becomes "XX".
std::string CountryName(const QString& code) {
    const QLocale::Territory territory = QLocale::codeToTerritory(code);
    if (territory == QLocale::AnyTerritory)
        return code.toUpper().toStdString();
    return QLocale::territoryToString(territory).toStdString();
}

// Reads one <apn> element; the reader stands on its start.
void ReadApn(QXmlStreamReader& xml, OperatorProvider& provider) {
    OperatorMmsApn apn;
    apn.apn = Std(xml.attributes().value(QStringLiteral("value")).toString());
    // An access point may list several usage elements, and any one of type mms is enough to keep
    // it.
    bool mms = false;
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == QStringLiteral("usage")) {
            mms = mms || xml.attributes().value(QStringLiteral("type")) == QStringLiteral("mms");
            xml.skipCurrentElement();
        } else if (name == QStringLiteral("username")) {
            apn.login = Std(xml.readElementText());
        } else if (name == QStringLiteral("password")) {
            apn.password = Std(xml.readElementText());
        } else if (name == QStringLiteral("mmsc")) {
            apn.url = Std(xml.readElementText());
        } else if (name == QStringLiteral("mmsproxy")) {
            apn.proxy = Std(xml.readElementText());
        } else if (name == QStringLiteral("name") && apn.name.empty()) {
            apn.name = Std(xml.readElementText());
        } else {
            xml.skipCurrentElement();
        }
    }
    if (mms)
        provider.mmsApns.push_back(std::move(apn));
}

void ReadProvider(QXmlStreamReader& xml, OperatorProvider& provider) {
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        // As with access points, a second name element is skipped rather than overwriting the
        // first.
        if (name == QStringLiteral("name") && provider.name.empty()) {
            provider.name = Std(xml.readElementText());
        } else if (name == QStringLiteral("gsm")) {
            // Only apn elements under gsm are read; every other child, and any sibling of gsm, is
            // skipped.
            while (xml.readNextStartElement()) {
                if (xml.name() == QStringLiteral("apn"))
                    ReadApn(xml, provider);
                else
                    xml.skipCurrentElement();
            }
        } else {
            xml.skipCurrentElement();
        }
    }
}

// Both strings are compared as QString so that case folding also covers non-ASCII letters.
bool ContainsNoCase(std::string_view text, std::string_view part) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .contains(QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size())), Qt::CaseInsensitive);
}

} // namespace

OperatorDatabase LoadOperatorDatabase(const std::string& path) {
    OperatorDatabase database;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        database.error =
            "The operator database " + path + " cannot be read (" + Std(file.errorString()) + ").";
        return database;
    }
    QXmlStreamReader xml(&file);
    // A file whose root element is not serviceproviders is rejected before any country is read.
    if (!xml.readNextStartElement() || xml.name() != QStringLiteral("serviceproviders")) {
        database.error = "The operator database " + path + " is not a provider list.";
        return database;
    }
    while (xml.readNextStartElement()) {
        if (xml.name() != QStringLiteral("country")) {
            xml.skipCurrentElement();
            continue;
        }
        const QString code = xml.attributes().value(QStringLiteral("code")).toString();
        const std::string countryName = CountryName(code);
        while (xml.readNextStartElement()) {
            if (xml.name() != QStringLiteral("provider")) {
                xml.skipCurrentElement();
                continue;
            }
            OperatorProvider provider;
            provider.countryCode = code.toUpper().toStdString();
            provider.countryName = countryName;
            ReadProvider(xml, provider);
            database.providers.push_back(std::move(provider));
        }
    }
    // An error found part-way through clears the providers already collected, so loaded stays
    // false with the reason and line.
    if (xml.hasError()) {
        database.providers.clear();
        database.error = "The operator database " + path + " cannot be read: " + Std(xml.errorString()) +
                         " (line " + std::to_string(xml.lineNumber()) + ").";
        return database;
    }
    database.loaded = true;
    return database;
}

std::vector<std::size_t> FilterOperators(const OperatorDatabase& database, std::string_view countryCode,
                                         std::string_view text) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < database.providers.size(); ++i) {
        const OperatorProvider& p = database.providers[i];
        // An empty country code matches every provider.
        if (!countryCode.empty() && !EqualsNoCase(p.countryCode, countryCode))
            continue;
        // Text matches the provider name, country name or code. For example, "de" matches the code
        // "DE" and also any name containing "de" in any case.
        if (!text.empty() && !ContainsNoCase(p.name, text) && !ContainsNoCase(p.countryName, text) &&
            !ContainsNoCase(p.countryCode, text))
            continue;
        found.push_back(i);
    }
    return found;
}

} // namespace tarv
