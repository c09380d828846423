/* Stand-ins of the package's libraries with one export missing, for the tests of the host-side
 * loader (src/native/): the loader resolves every export when it opens a library and must name
 * the missing one. The exports are empty functions: a library that lacks one is never called.
 *   PARTIAL_POOL  the fighter pool's exports without angle
 *   PARTIAL_SHIM  the missile adapter's exports without UPDATE
 *   PARTIAL_CORE  a missile model without its entry Export
 *   CORE_RUNS_OUT a missile model whose Export gives one object, then none: the first object
 *                 (never initialised nor stepped by its tests) goes to the adapter's probe */
#define STUB(name) __attribute__((visibility("default"))) void name(void) {}

#if defined(PARTIAL_POOL)
STUB(make_fighter)
STUB(create_ptr)
STUB(MultiInit)
STUB(MultiOutput)
STUB(Update)
STUB(UpdateFixedMode)
STUB(UpdateMixedMode)
STUB(UpdateMode0)
STUB(UpdateMode1)
STUB(UpdateMode2)
STUB(UpdateMode3)
STUB(GunLockWho)
STUB(isGunLock)
STUB(wgs84ToNED)
#elif defined(PARTIAL_SHIM)
STUB(create_ptr)
STUB(INITIALIZE)
#elif defined(PARTIAL_CORE)
STUB(ExportMissile)
#elif defined(CORE_RUNS_OUT)
static char the_one_object[64];
static int handed_out;
__attribute__((visibility("default"))) void* Export(void) {
    return handed_out++ == 0 ? the_one_object : (void*)0;
}
#endif
