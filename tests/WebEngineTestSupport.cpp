// Linked into the tests that start the embedded browser. The browser engine
// is a prebuilt library: under AddressSanitizer its own sized deletes and the
// allocations it keeps until exit would fail every such test, so those are
// left out of the verdict; errors and leaks in our code still count.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n";
}
