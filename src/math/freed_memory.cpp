#include "math/freed_memory.h"

#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <flint/fmpz.h>

namespace tarnix {

void release_freed_memory() {
    _fmpz_cleanup_mpz_content();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace tarnix
