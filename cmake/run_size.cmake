# Refuses, at configure time, a run size the program cannot make: the grid N,
# the process count NPROC, the steps NT, the snapshot cadence PLOT_FREQ, the
# checkpoint cadence CHECKPOINT_FREQ, the diagnostics cadence DIAG_FREQ and that
# of their profiles, PROFILE_FREQ.

function(stratflow_check_run_size)
  set(problems "")
  foreach(option STRATFLOW_N STRATFLOW_NPROC STRATFLOW_NT STRATFLOW_PLOT_FREQ)
    # Nine digits at most keep every value and product below within 64 bits.
    if(NOT "${${option}}" MATCHES "^[1-9][0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?$")
      string(APPEND problems "\n  ${option}=${${option}} is not a positive whole number below 10^9.")
    endif()
  endforeach()
  # 0 is a cadence too: no checkpoints, no diagnostics.
  if(NOT "${STRATFLOW_CHECKPOINT_FREQ}" MATCHES "^(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?)$")
    string(APPEND problems "\n  STRATFLOW_CHECKPOINT_FREQ=${STRATFLOW_CHECKPOINT_FREQ} is not a whole "
      "number from 0 (no checkpoints) to 999999999.")
  endif()
  if(NOT "${STRATFLOW_DIAG_FREQ}" MATCHES "^(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?)$")
    string(APPEND problems "\n  STRATFLOW_DIAG_FREQ=${STRATFLOW_DIAG_FREQ} is not a whole number "
      "from 0 (no diagnostics) to 999999999: the steps between diagnostics records.")
  endif()
  if(NOT "${STRATFLOW_PROFILE_FREQ}" MATCHES "^(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?)$")
    string(APPEND problems "\n  STRATFLOW_PROFILE_FREQ=${STRATFLOW_PROFILE_FREQ} is not a whole number "
      "from 0 (no profiles) to 999999999: the steps between the diagnostics records that carry the "
      "profiles, spectra and background energy.")
  endif()
  if(problems)
    message(FATAL_ERROR "Cannot build this run size:${problems}")
  endif()
  if(STRATFLOW_DIAG_FREQ GREATER 0)
    math(EXPR profile_rest "${STRATFLOW_PROFILE_FREQ} % ${STRATFLOW_DIAG_FREQ}")
    if(profile_rest)
      message(FATAL_ERROR "Cannot build this run size:\n  STRATFLOW_PROFILE_FREQ=${STRATFLOW_PROFILE_FREQ} "
        "is not a multiple of STRATFLOW_DIAG_FREQ=${STRATFLOW_DIAG_FREQ}: the profiles, spectra and "
        "background energy come with a diagnostics record.")
    endif()
  endif()

  set(n ${STRATFLOW_N})
  set(p ${STRATFLOW_NPROC})
  if(p GREATER 1000)
    string(APPEND problems "\n  STRATFLOW_NPROC=${p} is more than 1000: the output files carry "
      "the rank in three digits, project000.nc to project999.nc.")
  endif()
  if(n LESS 64)
    string(APPEND problems "\n  STRATFLOW_N=${n} is less than 64: the progress line shows x index 50 "
      "of the second grid row.")
  endif()
  if(n GREATER 46340)
    string(APPEND problems "\n  STRATFLOW_N=${n} is more than 46340: N*N must stay a 32-bit "
      "integer.")
  endif()
  math(EXPR quarter_rest "${n} % 4")
  if(quarter_rest)
    string(APPEND problems "\n  STRATFLOW_N=${n} is not a multiple of 4: every grid row must start "
      "32-byte aligned, as the row transforms are planned on aligned rows.")
  endif()
  math(EXPR rest "${n} % ${p}")
  math(EXPR rows "${n} / ${p}")
  if(rest)
    string(APPEND problems "\n  STRATFLOW_NPROC=${p} does not divide STRATFLOW_N=${n}: every "
      "process holds N/NPROC whole rows, and after the transpose as many whole columns.")
  elseif(rows LESS 3)
    string(APPEND problems "\n  STRATFLOW_N/STRATFLOW_NPROC=${rows} rows per process is fewer "
      "than 3: the one-sided difference at a wall reaches two rows beyond the wall row.")
  else()
    math(EXPR odd_rows "${rows} % 2")
    if(odd_rows)
      string(APPEND problems "\n  STRATFLOW_N/STRATFLOW_NPROC=${rows} rows per process is odd: "
        "the transposes cut every row into pieces of that many values, and the streaming stores "
        "that write them need each piece to start 16-byte aligned, which takes an even count.")
    endif()
  endif()
  if(STRATFLOW_PLOT_FREQ GREATER STRATFLOW_NT)
    string(APPEND problems "\n  STRATFLOW_PLOT_FREQ=${STRATFLOW_PLOT_FREQ} is more than "
      "STRATFLOW_NT=${STRATFLOW_NT}: a run must write at least one snapshot.")
  endif()
  if(problems)
    message(FATAL_ERROR "Cannot build this run size:${problems}")
  endif()

  math(EXPR records "${STRATFLOW_NT} / ${STRATFLOW_PLOT_FREQ}")
  # A checkpoint after the last step would serve no resumption: the run is done.
  set(c ${STRATFLOW_CHECKPOINT_FREQ})
  if(c EQUAL 0)
    set(checkpoints "no checkpoints")
  elseif(c LESS STRATFLOW_NT)
    math(EXPR count "(${STRATFLOW_NT} - 1) / ${c}")
    set(checkpoints "a checkpoint every ${c} (${count} in a run)")
  else()
    set(checkpoints "a checkpoint every ${c} (none before the last step)")
  endif()
  if(STRATFLOW_DIAG_FREQ EQUAL 0)
    set(diagnostics "no diagnostics")
  else()
    math(EXPR diag_records "${STRATFLOW_NT} / ${STRATFLOW_DIAG_FREQ} + 1")
    set(diagnostics "diagnostics every ${STRATFLOW_DIAG_FREQ} (${diag_records} records)")
    if(STRATFLOW_PROFILE_FREQ GREATER 0)
      string(APPEND diagnostics ", their profiles every ${STRATFLOW_PROFILE_FREQ}")
    else()
      string(APPEND diagnostics ", no profiles")
    endif()
  endif()
  message(STATUS "stratflow run: ${n} x ${n} grid on ${p} processes (${rows} rows each), "
    "${STRATFLOW_NT} steps, a snapshot every ${STRATFLOW_PLOT_FREQ} (${records} records), "
    "${checkpoints}, ${diagnostics}")
endfunction()
