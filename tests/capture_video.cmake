# The video test runs intro-capture, and ffmpeg and ffprobe on what it wrote.
find_program(INTRO_FFMPEG ffmpeg REQUIRED)
find_program(INTRO_FFPROBE ffprobe REQUIRED)
target_compile_definitions(capture_video_test PRIVATE INTRO_CAPTURE="$<TARGET_FILE:intro-capture>"
                                                      FFMPEG_PROGRAM="${INTRO_FFMPEG}" FFPROBE_PROGRAM="${INTRO_FFPROBE}")
add_dependencies(capture_video_test intro-capture)
