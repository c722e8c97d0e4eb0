// What the fuzz targets share: a check that stops the run with a message when
// a property of the code under test does not hold. Header only.
#pragma once

#include <cstdio>
#include <cstdlib>

// Aborts with the failed condition, so libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(cond)                                                               \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);    \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)
