// intro: shows one picture as a splash screen and ends by itself.
#include "core/program.h"
#include "platform/backend.h"

int main(int argc, char** argv) {
  intro::Backend backend = intro::MakeBackend(argc, argv);
  return intro::RunProgram(*backend.runtime, *backend.api);
}
