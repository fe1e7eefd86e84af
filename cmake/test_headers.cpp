// The source of the target that owns the test executables' shared precompiled header; the header
// is all it needs.
