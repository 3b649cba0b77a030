# Motion-JPEG camera frames at 1920 x 1080 (4:2:2, as cameras send them):
# our decode to planar 4:2:0 beside libavcodec's mjpeg decoder (through our
# FFmpeg binding), alone and followed by libswscale's conversion to 4:2:0.
if(TARGET movra_media_video AND TARGET movra_media_ffmpeg)
  movra_bench(camera_bench camera_bench.cpp LIBS movra_media_video movra_media_ffmpeg)
endif()
