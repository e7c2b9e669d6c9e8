# Sources that compile on their own in unity builds (paths from the top
# folder), each with the names of file scope (or macros) it shares with
# another file of its target.
set(RAVLIN_UNITY_ALONE
  src/core/GCPacer.cpp                                         # none: alone, so that the other batches stay as they were
  src/gfx/MatrixBuiltins.cpp                                   # ArgF
  src/gfx/ShaderUniforms.cpp                                   # Floats
  src/gfx/SurfaceBuffers.cpp                                   # Write
  src/gfx/TextureDraw.cpp                                      # Write
  src/gfx/TextureGroup.cpp                                     # U32
  src/gfx/TextureLoadManager.cpp                               # hooks
  src/gfx/TextureRequests.cpp                                  # U32
  src/gfx/TextureTable.cpp                                     # Ready
  src/gfx/VertexCopy.cpp                                       # kMaxBlock
  src/gfx/VertexFormat.cpp                                     # name
  src/gfx/VertexWriters.cpp                                    # ArgBuffer
  src/gfx/VideoPlayer.cpp                                      # Report
  src/gfx/gl/GLInputLayout.cpp                                 # Layout
  src/gfx/gl/GLShaders.cpp                                     # Link
  src/gfx/gl/GLState.cpp                                       # Upload
  src/gfx/gl/GLTextures.cpp                                    # kDXT5 (a file tag in src/gfx/TextureData.cpp)
  src/net/HttpRequest.cpp                                      # Start
  src/net/HttpSession.cpp                                      # Fail
  src/net/HttpTransfer.cpp                                     # Fail, Run
  src/net/NetworkBuiltins.cpp                                  # Refused
  src/net/SocketServer.cpp                                     # kDatagramGrowth
  src/net/WallpaperConfig.cpp                                  # Text
  src/net/WallpaperLink.cpp                                    # hooks
  src/net/WebSocketFrames.cpp                                  # JoinKept
  src/os/X11Desktop.cpp                                        # Xlib's macros (Bool, None, Status) would reach the files after it
  src/os/X11Pointer.cpp                                        # Xlib's macros (Bool, None, Status) would reach the files after it
  src/skeleton/SkeletonBuiltins.cpp                            # Track
  src/skeleton/SkeletonCollision.cpp                           # kPi
  src/skeleton/SkeletonInfo.cpp                                # Real, Text
  src/skeleton/SkeletonPages.cpp                               # Copy, U32
  src/skeleton/SkeletonRender.cpp                              # kPi
  src/skeleton/SkeletonSkins.cpp                               # kPi
  src/skeleton/SkeletonSprites.cpp                             # U32
  src/skeleton/runtime/AnimationJson.cpp                       # Number
  src/skeleton/runtime/Attachment.cpp                          # Ratio
  src/skeleton/runtime/Triangulator.cpp                        # DisposeList
)
