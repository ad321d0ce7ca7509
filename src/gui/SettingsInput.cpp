/*
 * Turns the raw text of settings editors into checked values and back, without widgets or stored
 * state. Malformed numbers come back as an empty optional; pattern lists are cleaned by patterns()
 * and judged separately by acceptablePatterns(), so a caller needs both steps.
 */
#include "gui/SettingsInput.h"

#include <QStringList>
#include <algorithm>
#include <cstdint>

namespace korvanta::gui::settingsInput {
namespace {

bool isSpaceOrTab(QChar character) {
    return character == u' ' || character == u'\t';
}

// Line feed, vertical tab, form feed, carriage return, next line and the Unicode line and
// paragraph separators.
bool isLineBreak(QChar character) {
    const char16_t code = character.unicode();
    return (code >= 0x0A && code <= 0x0D) || code == 0x85 || code == 0x2028 || code == 0x2029;
}

bool isAsciiDigit(QChar character) {
    return character >= u'0' && character <= u'9';
}

} // namespace

QString trimSpacesAndTabs(const QString& text) {
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && isSpaceOrTab(text[first])) {
        ++first;
    }
    while (end > first && isSpaceOrTab(text[end - 1])) {
        --end;
    }
    return text.mid(first, end - first);
}

std::optional<std::int64_t> retentionDays(const QString& text) {
    const QString number = trimSpacesAndTabs(text);
    // The comparison yields 0 or 1, the index where digits must start. "+30" gives 1 and "30" is
    // checked; a lone "+" has size 1 and an empty text size 0, so both are refused by the size
    // test. The digit test also keeps out the line breaks that toLongLong would skip.
    const qsizetype digitsFrom = !number.isEmpty() && (number[0] == u'+' || number[0] == u'-');
    if (number.size() == digitsFrom ||
        !std::all_of(number.begin() + digitsFrom, number.end(), isAsciiDigit)) {
        return std::nullopt;
    }
    bool fits = false;
    const qlonglong days = number.toLongLong(&fits, 10);
    static_assert(sizeof(qlonglong) == sizeof(std::int64_t));
    // "-5" passes the digit test and is refused here as below 1; a number too long for 64 bits
    // leaves `fits` false.
    if (!fits || days < 1 || days > kMaximumRetentionDays) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(days);
}

std::vector<std::string> patterns(const QString& text) {
    std::vector<std::string> result;
    qsizetype start = 0;
    // The loop runs one step past the last character so that the end of the text closes the last
    // line. In "a\r\nb" the "\r" closes "a", the "\n" closes an empty line that is dropped, and
    // the end closes "b".
    for (qsizetype index = 0; index <= text.size(); ++index) {
        if (index < text.size() && !isLineBreak(text[index])) {
            continue;
        }
        const QString line = trimSpacesAndTabs(text.mid(start, index - start));
        start = index + 1;
        if (line.isEmpty()) {
            continue;
        }
        std::string pattern = line.toStdString();
        // Repeats are compared after trimming and with letter case kept, so "*.env" and " *.env"
        // are one pattern while "*.ENV" is another.
        if (std::find(result.begin(), result.end(), pattern) == result.end()) {
            result.push_back(std::move(pattern));
        }
    }
    return result;
}

bool acceptablePatterns(const std::vector<std::string>& includes,
                        const std::vector<std::string>& excludes) {
    const auto namesAFile = [](const std::string& pattern) {
        return pattern.find('/') == std::string::npos && pattern.find('\0') == std::string::npos;
    };
    // The include check comes first because all_of is true for an empty list; an empty exclude
    // list is fine.
    return !includes.empty() && std::all_of(includes.begin(), includes.end(), namesAFile) &&
           std::all_of(excludes.begin(), excludes.end(), namesAFile);
}

// Feeding the result back to patterns() gives the same list if the list came from patterns().
QString joinedLines(const std::vector<std::string>& list) {
    QStringList lines;
    for (const std::string& entry : list) {
        lines.append(QString::fromStdString(entry));
    }
    return lines.join(u'\n');
}

} // namespace korvanta::gui::settingsInput
