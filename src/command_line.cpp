/*
 * Turns the program's arguments into a RunSettings and builds the texts for version, usage and
 * summary. ScanArguments walks the list once and passes every value through NormalizeArgument;
 * SummaryText later prints from the settings it filled. Nothing here reports a bad argument:
 * missing values become empty strings and unknown words become the source.
 */
#include "command_line.hpp"

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of a UTF-8 name outside A-Z stay
// as they are.
std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string NormalizeArgument(std::string_view argument, bool lower_case) {
  std::string value = lower_case ? LowerCase(argument) : std::string(argument);
  // Each quote is dropped on its own, paired or not: 'abc' and abc' both give abc. Only a value
  // with an opening quote is cut, to the 255 bytes after it, before the closing one is looked for.
  if (!value.empty() && value.front() == '\'') value = value.substr(1, 255);
  // Tested for empty again, since a lone quote has just become an empty string.
  if (!value.empty() && value.back() == '\'') value.pop_back();
  return value;
}

RunSettings ScanArguments(std::span<const std::string_view> arguments) {
  RunSettings settings;
  // An index past the last argument reads as the empty string: an option at the very end sets
  // its field to empty.
  auto value_at = [&](size_t i) {
    return i < arguments.size() ? arguments[i] : std::string_view();
  };

  size_t i = 0;
  while (i < arguments.size()) {
    const std::string lowered = LowerCase(arguments[i]);
    // A prefix is enough, in any case: --OUTPUT=x matches too, but its value is still the next
    // argument.
    if (lowered.starts_with("--output")) {
      settings.DestinationFile = NormalizeArgument(value_at(i + 1), false);
      settings.DestinationPath = NormalizeArgument(value_at(i + 1), true);
      i += 2;
    } else if (lowered.starts_with("--from")) {
      // The value is taken even if it looks like an option: "--from --to x" sets FromId to "--to"
      // and leaves x as the source.
      settings.FromId = NormalizeArgument(value_at(i + 1), false);
      settings.ChannelOptionGiven = true;
      i += 2;
    } else if (lowered.starts_with("--to")) {
      settings.ToId = NormalizeArgument(value_at(i + 1), false);
      settings.ChannelOptionGiven = true;
      i += 2;
    } else if (lowered.starts_with("--display")) {
      settings.DisplayName = NormalizeArgument(value_at(i + 1), false);
      settings.ChannelOptionGiven = true;
      i += 2;
    } else if (lowered.starts_with("--map")) {
      settings.MapFile = NormalizeArgument(value_at(i + 1), false);
      settings.MapPath = NormalizeArgument(value_at(i + 1), true);
      i += 2;
    } else {
      // The last such argument wins.
      settings.SourceFile = NormalizeArgument(arguments[i], false);
      settings.SourcePath = NormalizeArgument(arguments[i], true);
      i += 1;
    }
  }
  return settings;
}

bool AsksForHelp(std::span<const std::string_view> arguments) {
  // Must stand alone and in lower case; ScanArguments would take it for a source name.
  return arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h");
}

bool AsksForVersion(std::span<const std::string_view> arguments) {
  return arguments.size() == 1 && arguments[0] == "--version";
}

std::string VersionText() {
  return "tunemender " TUNEMENDER_VERSION "\r\n";
}

std::string UsageText() {
  return "Enter parameters:\r\n"
         "Tunemender INPUTFILE --from ID1 --to ID2 [--display DISP] --output OUTPUTFILE\r\n"
         "\r\n"
         " Tunemender replaces the channel ID ID1 to ID2 and writes OUTPUTFILE.\r\n"
         " If specified DISP is written as the new display name for that channel.\r\n";
}

std::string SummaryText(const RunSettings& settings) {
  // An empty map value counts as no map. Paths print in lower case, IDs as given.
  if (!settings.MapPath.empty()) {
    return "Source: " + settings.SourcePath + "\r\n" +            //
           "Destination: " + settings.DestinationPath + "\r\n" +  //
           "Map: " + settings.MapPath + "\r\n";
  }
  return "Source: " + settings.SourcePath + "\r\n" +            //
         "Destination: " + settings.DestinationPath + "\r\n" +  //
         "from: " + settings.FromId + "\r\n" +                  //
         "to: " + settings.ToId + "\r\n" +                      //
         "DisplayName: " + settings.DisplayName + "\r\n";
}
