#include "Framework/XmlDocument.h"

#include "Framework/PFileReader.h"
#include "Framework/PLog.h"

#include <algorithm>
#include <string>

namespace {

bool NameStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

// The position after the first `end` at or after `from`, or the text's end.
std::size_t After(std::string_view text, std::size_t from, std::string_view end) {
    const std::size_t at = text.find(end, from);
    return at == std::string_view::npos ? text.size() : at + end.size();
}

} // namespace

int XmlNestingDepth(std::string_view text, int limit) {
    int depth = 0, deepest = 0;
    std::size_t i = 0;
    while (i < text.size() && deepest <= limit) {
        const std::size_t open = text.find('<', i);
        if (open == std::string_view::npos) break;
        const std::string_view rest = text.substr(open);
        if (rest.starts_with("<!--")) {
            i = After(text, open + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i = After(text, open + 9, "]]>");
        } else if (rest.starts_with("<?") || rest.starts_with("<!")) {
            i = After(text, open + 2, ">");
        } else if (rest.starts_with("</")) {
            if (depth > 0) --depth;
            i = After(text, open + 2, ">");
        } else if (rest.size() > 1 && NameStart(static_cast<unsigned char>(rest[1]))) {
            // A start tag: to its closing '>', stepping over quoted attribute values.
            std::size_t j = open + 1;
            char quote = 0;
            bool empty = false;
            for (; j < text.size(); ++j) {
                const char c = text[j];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    empty = j > open + 1 && text[j - 1] == '/';
                    break;
                }
            }
            if (!empty) deepest = std::max(deepest, ++depth);
            i = j + 1;
        } else {
            i = open + 1;
        }
    }
    return deepest;
}

bool LoadXmlDocument(TiXmlDocument& document, const char* fileName, TiXmlEncoding encoding) {
    document.Clear();
    document.ClearError();
    document.SetValue(fileName ? fileName : "");
    CPFileReader reader(fileName ? fileName : "", false);
    if (!fileName || reader.Load() != S_OK) {
        document.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    if (reader.GetDataSize() <= 0) {
        CPLog::Instance().Print(0, "XML file \"%s\" is empty; it is not read\n", fileName);
        return false;
    }
    // Parse stops at a zero byte, so the text is terminated after the file's bytes. The XML
    // library steps over a whole UTF-8 sequence at once, past the terminator too when the file
    // ends inside one, and then reads on: a few more zero bytes keep every such step inside the
    // text, where it meets the end.
    constexpr std::size_t kZeroTail = 8;
    std::string text(reinterpret_cast<const char*>(reader.GetData()), static_cast<std::size_t>(reader.GetDataSize()));
    if (XmlNestingDepth(text) > kMaxXmlDepth) {
        CPLog::Instance().Print(0, "XML file \"%s\" nests its elements deeper than %d levels; it is not read\n",
                                fileName, kMaxXmlDepth);
        document.SetError(TiXmlBase::TIXML_ERROR, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    text.append(kZeroTail, '\0');
    document.Parse(text.c_str(), nullptr, encoding);
    if (document.Error()) {
        CPLog::Instance().Print(0, "XML file \"%s\" cannot be read: %s (line %d, column %d)\n", fileName,
                                document.ErrorDesc(), document.ErrorRow(), document.ErrorCol());
        return false;
    }
    return true;
}
