// GetKxTarvonikVersion: release text and version number of this library.
#include "include/safe_mem.h"

namespace {

constexpr char kRelease[] = "Zelto Tarvonik V100R001C01SPC009B003";
static_assert(sizeof kRelease == 37);

// High byte 0x05, low byte 0x09.
constexpr unsigned short kVersion = 0x0509;

}  // namespace

// Writes the two bytes of *verNumber when it is not null, nothing else.
// The text is the library's, the same pointer on every call.
extern "C" SEC_API const char* GetKxTarvonikVersion(unsigned short* verNumber) {
  if (verNumber != nullptr) *verNumber = kVersion;
  return kRelease;
}
