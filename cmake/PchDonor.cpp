// The one source of a target that only builds precompiled headers for other targets to reuse
// (see vivevod_reuse_pch in VivevodModule.cmake).
