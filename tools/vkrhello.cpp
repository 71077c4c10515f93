// Smallest host: loads the library and prints its error facilities and a few
// status texts through the public interface.
#include <stdio.h>
#include <stdlib.h>

#include "vkrlib30.h"

static void Show(uint32_t status) {
  char severity[32] = "", facility[64] = "", message[128] = "";
  int32_t n = IMG_Err_FormatFacility(status, nullptr, 0);
  if (n < 0) {
    printf("0x%08X  Invalid error code\n", status);
    return;
  }
  IMG_Err_FormatSeverity(status, severity, sizeof severity);
  IMG_Err_FormatFacility(status, facility, sizeof facility);
  if (IMG_Err_FormatErrorCode(status, message, sizeof message) < 0)
    snprintf(message, sizeof message, "Unknown error");
  printf("0x%08X  %-8s %-10s %s\n", status, severity, facility, message);
}

int main() {
  printf("vkrlib30: error facilities and texts\n");
  const uint32_t samples[] = {0x82032716u, 0x82032712u, 0x4203271Du, 0xC20303E8u,
                              0x820301F4u, 0x82640001u, 0x82670001u, 0x83F40005u, 0x82990001u};
  for (uint32_t s : samples) Show(s);
  return 0;
}
