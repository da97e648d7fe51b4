// Empty: the target that compiles it exists to make a precompiled header that
// other targets of its kind reuse (cmake/quenbrook.cmake, qb_pch_donor).
