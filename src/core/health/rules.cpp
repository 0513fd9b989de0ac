#include "core/health/rules.h"

#include <array>
#include <cstddef>

#include "core/health/health_text.h"
#include "core/text/text.h"

namespace perdurix {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// One word of the field as it stands, split at its first "=" (outside quotes).
struct TWord {
    std::string_view Raw;
    std::string_view Key;
    std::string_view Value;  // without its quotes
    bool WellFormed = true;
};

// The words of the field. A value may sit in double quotes that open right after the "=" and
// close at the end of the word; a quote anywhere else, or one that never closes, spoils the word
// (an open quote runs to the end of the field, so the word names what went wrong).
std::vector<TWord> SplitWords(std::string_view text) {
    std::vector<TWord> words;
    size_t at = 0;
    const size_t size = text.size();
    for (;;) {
        while (at < size && IsBlank(text[at])) {
            ++at;
        }
        if (at == size) {
            return words;
        }
        const size_t start = at;
        size_t equals = std::string_view::npos;
        size_t open = std::string_view::npos;
        size_t close = std::string_view::npos;
        bool wellFormed = true;
        for (; at < size; ++at) {
            const char c = text[at];
            const bool inQuotes = open != std::string_view::npos && close == std::string_view::npos;
            if (IsBlank(c) && !inQuotes) {
                break;
            }
            if (c == '"') {
                if (inQuotes) {
                    close = at;
                } else if (equals != std::string_view::npos && at == equals + 1) {
                    open = at;
                } else {
                    wellFormed = false;
                }
                continue;
            }
            if (close != std::string_view::npos) {
                wellFormed = false;  // more after the closing quote
            }
            if (c == '=' && equals == std::string_view::npos) {
                equals = at;
            }
        }
        TWord word;
        word.Raw = text.substr(start, at - start);
        if (equals == std::string_view::npos ||
            (open != std::string_view::npos && close == std::string_view::npos)) {
            wellFormed = false;
        } else {
            word.Key = text.substr(start, equals - start);
            word.Value = open != std::string_view::npos ? text.substr(open + 1, close - open - 1)
                                                        : text.substr(equals + 1, at - equals - 1);
        }
        word.WellFormed = wellFormed;
        words.push_back(word);
    }
}

bool AllDigits(std::string_view text, bool hex) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool hexLetter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit && !(hex && hexLetter)) {
            return false;
        }
    }
    return true;
}

// A decimal number from `lowest` to `highest`; leading zeros are allowed.
std::optional<uint32_t> Number(std::string_view text, uint64_t lowest, uint64_t highest) {
    if (!AllDigits(text, false)) {
        return std::nullopt;
    }
    while (text.size() > 1 && text.front() == '0') {
        text.remove_prefix(1);
    }
    if (text.size() > 10) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value < lowest || value > highest) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

constexpr uint64_t kMaxUnsigned32 = 0xFFFFFFFFULL;

// An exit code in decimal, or in hexadecimal after "0x" (as the system's status codes are
// written: 0xC0000005), up to 32 bits.
std::optional<uint32_t> ExitCode(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::string_view digits = text.substr(2);
        if (!AllDigits(digits, true)) {
            return std::nullopt;
        }
        while (digits.size() > 1 && digits.front() == '0') {
            digits.remove_prefix(1);
        }
        if (digits.size() > 8) {
            return std::nullopt;
        }
        uint32_t value = 0;
        for (const char c : digits) {
            const uint32_t digit =
                c <= '9' ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
            value = value * 16 + digit;
        }
        return value;
    }
    return Number(text, 0, kMaxUnsigned32);
}

std::optional<std::vector<uint32_t>> ExitCodes(std::string_view text) {
    std::vector<uint32_t> codes;
    for (;;) {
        const size_t bar = text.find('|');
        const std::optional<uint32_t> code = ExitCode(text.substr(0, bar));
        if (!code) {
            return std::nullopt;
        }
        codes.push_back(*code);
        if (bar == std::string_view::npos) {
            return codes;
        }
        text.remove_prefix(bar + 1);
    }
}

// H:MM or HH:MM, 00:00 to 23:59.
std::optional<TTimeOfDay> TimeOfDay(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || text.size() != colon + 3) {
        return std::nullopt;
    }
    const std::optional<uint32_t> hour = Number(text.substr(0, colon), 0, 23);
    const std::optional<uint32_t> minute = Number(text.substr(colon + 1), 0, 59);
    if (!hour || !minute) {
        return std::nullopt;
    }
    return TTimeOfDay{static_cast<int>(*hour), static_cast<int>(*minute)};
}

bool IsWebAddress(std::string_view text) {
    const std::string folded = FoldAscii(text);
    for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (StartsWith(folded, scheme) && folded.size() > scheme.size()) {
            return true;
        }
    }
    return false;
}

// The keys, in the order FormatRules writes them.
enum class TKey {
    Memory,
    Heartbeat,
    Stale,
    Port,
    Url,
    Timeout,
    Daily,
    Every,
    Grace,
    Failures,
    Stopped,
    Count
};

constexpr std::array<std::string_view, static_cast<size_t>(TKey::Count)> kKeyNames = {
    "memory", "heartbeat", "stale", "port",     "url",     "timeout",
    "daily",  "every",     "grace", "failures", "stopped",
};

std::optional<TKey> KeyOf(std::string_view name) {
    const std::string folded = FoldAscii(name);
    for (size_t i = 0; i < kKeyNames.size(); ++i) {
        if (folded == kKeyNames[i]) {
            return static_cast<TKey>(i);
        }
    }
    return std::nullopt;
}

template <typename T>
bool Store(std::optional<T>& field, const std::optional<T>& value) {
    field = value;
    return value.has_value();
}

// Puts the value into its rule; false when the value does not hold for the key.
bool Apply(TKey key, std::string_view value, TRules& rules) {
    switch (key) {
        case TKey::Memory:
            return Store(rules.MemoryMb, Number(value, 1, kMaxUnsigned32));
        case TKey::Heartbeat:
            if (value.empty()) {
                return false;
            }
            rules.Heartbeat = std::string(value);
            return true;
        case TKey::Stale:
            return Store(rules.StaleSeconds, Number(value, 1, kMaxUnsigned32));
        case TKey::Port: {
            const std::optional<uint32_t> port = Number(value, 1, 65535);
            if (port) {
                rules.Port = static_cast<uint16_t>(*port);
            }
            return port.has_value();
        }
        case TKey::Url:
            if (!IsWebAddress(value)) {
                return false;
            }
            rules.Url = std::string(value);
            return true;
        case TKey::Timeout:
            return Store(rules.TimeoutSeconds, Number(value, 1, kMaxTimeoutSeconds));
        case TKey::Daily:
            return Store(rules.Daily, TimeOfDay(value));
        case TKey::Every:
            return Store(rules.EveryHours, Number(value, 1, kMaxUnsigned32));
        case TKey::Grace:
            // No grace at all is a choice too: the rules count from the first look.
            return Store(rules.GraceSeconds, Number(value, 0, kMaxUnsigned32));
        case TKey::Failures:
            return Store(rules.Failures, Number(value, 1, kMaxUnsigned32));
        case TKey::Stopped: {
            std::optional<std::vector<uint32_t>> codes = ExitCodes(value);
            if (codes) {
                rules.StoppedCodes = std::move(*codes);
            }
            return codes.has_value();
        }
        case TKey::Count:
            break;
    }
    return false;
}

void Write(std::string& field, TKey key, const std::string& value) {
    if (!field.empty()) {
        field += ' ';
    }
    field += RuleWord(kKeyNames[static_cast<size_t>(key)], value);
}

}  // namespace

TParsedRules ParseRules(std::string_view text) {
    TParsedRules parsed;
    std::array<std::string_view, static_cast<size_t>(TKey::Count)> seen{};
    for (const TWord& word : SplitWords(text)) {
        const std::optional<TKey> key = word.WellFormed ? KeyOf(word.Key) : std::nullopt;
        // A key given twice leaves open which value was meant.
        if (!key || !seen[static_cast<size_t>(*key)].empty() || !Apply(*key, word.Value, parsed.Rules)) {
            return TParsedRules{{}, std::string(word.Raw)};
        }
        seen[static_cast<size_t>(*key)] = word.Raw;
    }
    // A limit without the rule it limits would silently do nothing.
    const std::string_view stale = seen[static_cast<size_t>(TKey::Stale)];
    if (!stale.empty() && seen[static_cast<size_t>(TKey::Heartbeat)].empty()) {
        return TParsedRules{{}, std::string(stale)};
    }
    const std::string_view timeout = seen[static_cast<size_t>(TKey::Timeout)];
    if (!timeout.empty() && seen[static_cast<size_t>(TKey::Url)].empty()) {
        return TParsedRules{{}, std::string(timeout)};
    }
    return parsed;
}

std::string FormatRules(const TRules& rules) {
    std::string field;
    const auto number = [&](TKey key, const auto& value) {
        if (value) {
            Write(field, key, std::to_string(*value));
        }
    };
    number(TKey::Memory, rules.MemoryMb);
    if (rules.Heartbeat) {
        Write(field, TKey::Heartbeat, *rules.Heartbeat);
    }
    number(TKey::Stale, rules.StaleSeconds);
    number(TKey::Port, rules.Port);
    if (rules.Url) {
        Write(field, TKey::Url, *rules.Url);
    }
    number(TKey::Timeout, rules.TimeoutSeconds);
    if (rules.Daily) {
        Write(field, TKey::Daily, TimeOfDayText(*rules.Daily));
    }
    number(TKey::Every, rules.EveryHours);
    number(TKey::Grace, rules.GraceSeconds);
    number(TKey::Failures, rules.Failures);
    if (!rules.StoppedCodes.empty()) {
        Write(field, TKey::Stopped, StoppedCodesText(rules.StoppedCodes));
    }
    return field;
}

std::string RuleWord(std::string_view key, std::string_view value) {
    const bool blank = value.find_first_of(" \t") != std::string_view::npos;
    const std::string quote = blank ? "\"" : "";
    return std::string(key) + "=" + quote + std::string(value) + quote;
}

std::string StoppedCodesText(const std::vector<uint32_t>& codes) {
    std::string text;
    for (const uint32_t code : codes) {
        text += (text.empty() ? "" : "|") + FormatExitCode(code);
    }
    return text;
}

}  // namespace perdurix
