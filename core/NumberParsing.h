#pragma once
// Reading numbers from option texts, with failure detection (LeadingNumber.h
// has the C library's forms, which give 0 for no number).
//
// The leading-number rule (section readers of the project file): blanks at
// the start are skipped and the longest number at the start is taken;
// whatever follows is left ("12 m" gives 12 and leaves " m", "7x" gives 7);
// the project reader refuses a value with text left (YamlValueReaders.h). Integers take an
// optional sign and are hexadecimal after "0x" or "0X", decimal otherwise,
// leading zeros included ("0x1F" is 31, "010" is 10: never octal, which a
// value typed by hand never means). Real numbers are decimal
// ("2.5e3m" is 2500). A text that does not start with a number, or whose
// number does not fit the type (or is not finite), gives nullopt.
//
// The leading forms give, in `consumed` when asked, the characters the number
// took with the blanks before it, so that a reader can tell what is left
// after it ("1e4" read as an integer takes 1 and leaves "e4").
//
// The whole-text rule (registered values): the whole text must be the number,
// without blanks or anything else around it; integers are decimal with an
// optional sign. Otherwise nullopt.
//
// None of these depends on the process locale: the point is always ".".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

std::optional<int64_t> parseLeadingInt64(std::string_view text, size_t* consumed = nullptr);
std::optional<int> parseLeadingInt(std::string_view text, size_t* consumed = nullptr);
// Negative numbers do not fit an unsigned count: nullopt ("-0" is 0).
std::optional<uint64_t> parseLeadingUInt64(std::string_view text, size_t* consumed = nullptr);
std::optional<double> parseLeadingDouble(std::string_view text, size_t* consumed = nullptr);

std::optional<int> parseWholeInt(std::string_view text);
std::optional<float> parseWholeFloat(std::string_view text);
std::optional<double> parseWholeDouble(std::string_view text);
