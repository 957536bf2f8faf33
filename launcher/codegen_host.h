// Codegen host entry points: regeneration and rebuild of the game with the SDK.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The game's codegen configuration (kCodegenConfig); an empty or null field takes its default.
typedef struct CodegenHostConfig {
  const char* display_name;
  const char* project_root_env;
  const char* build_dir_env;
  const char* force_setup_env;
  const char* cli_script;
  const char* root_marker;
  const char* config_file;
  const char* game_dispatch;
  const char* build_dir;
  const char* cmake_target;
  const char* exe_basename;
  const char* rebuild_help;
  const char* helper_rebuild_help;
  const char* generate_only_help;
} CodegenHostConfig;

// The launcher's game record whose setup block apply fills (owned by the launcher).
typedef struct VeskLauncherCGameInfo VeskLauncherCGameInfo;

// Fills the setup block from the configuration; the result carries nothing the caller uses.
int psxvesk_codegen_host_apply(VeskLauncherCGameInfo* setup, const CodegenHostConfig* config);
// Records the disc and BIOS choices and replaces the process with the rebuilt program.
__attribute__((noreturn)) void psxvesk_codegen_host_relaunch_or_exit(const char* text);
// Hands control to a rebuilt program when one exists, answers "--setup-selfcheck";
// otherwise returns to the caller.
int psxvesk_codegen_host_forward_if_built(const CodegenHostConfig* config, int argc, char** argv);

#ifdef __cplusplus
}
#endif
