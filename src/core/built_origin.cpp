// The product's and korvavesk-local's wallet origin: the built one, whatever the environment says.
#include "core/settings.hpp"

namespace korva {

Result<Settings> runSettings(std::span<const std::string>) { return builtSettings(); }

}  // namespace korva
