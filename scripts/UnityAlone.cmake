# Sources that compile on their own in unity builds (paths from the top
# folder), each with the names of file scope (or macros) it shares with
# another file of its target.
set(RAVLIN_UNITY_ALONE
  src/audio/AudioEffectStruct.cpp                              # GetBypass, Self, SetBypass
  src/audio/EmitterBuiltins.cpp                                # SetGain
  src/audio/SoundBuiltins.cpp                                  # kGetGain
  src/audio/lib/AudioBusApi.cpp                                # NullOut
  src/audio/lib/AudioEmitter.cpp                               # NoBus, NullOut, kUnit
  src/audio/lib/AudioGroup.cpp                                 # NullOut
  src/audio/lib/AudioListener.cpp                              # NullOut, kUnit
  src/audio/lib/AudioNoise.cpp                                 # kUnit
  src/audio/lib/AudioVoices.cpp                                # Check, kUnit
  src/audio/lib/BufferQueue.cpp                                # kUnit
  src/audio/lib/QZAL.cpp                                       # kUnit
  src/audio/lib/SyncGroup.cpp                                  # Check, Find, NullOut, kUnit
  src/audio/lib/WavFileStream.cpp                              # OnFailed, OnOpened, ProbeOpenFile
  src/core/Error.cpp                                           # g_hooks
  src/core/GarbageCollector.cpp                                # g_hooks
  src/debug/DbgBuiltins.cpp                                    # SetPointer, kUndefined
  src/debug/DbgRef.cpp                                         # Made
  src/debug/DbgViews.cpp                                       # Append
  src/debug/DebugDumps.cpp                                     # kNone
  src/debug/DebugSymbols.cpp                                   # kNone, kUserVariableBase, uint32_t
  src/debug/OverlayConsoleSuggest.cpp                          # IsSpace
  src/debug/OverlayMemory.cpp                                  # kCapacity
  src/debug/OverlayTextures.cpp                                # Row
  src/debug/ProfilerReport.cpp                                 # kIdMask, kKindShift
  src/draw/FrameBitmaps.cpp                                    # Placement
  src/draw/GlyphCache.cpp                                      # Ceil64
  src/draw/PNGWriter.cpp                                       # Quiet
  src/draw/PixelBufferBitmaps.cpp                              # Start
  src/draw/SpriteDraw.cpp                                      # kWhite
  src/draw/SpriteHull.cpp                                      # Truncated
  src/draw/SpriteInfo.cpp                                      # hooks
  src/draw/SpriteLoadFile.cpp                                  # U32
  src/draw/SpriteRuntime.cpp                                   # int32_t
  src/draw/SpriteRuntimeBuiltins.cpp                           # IsVector, Strict
  src/draw/SpriteTextureBuiltins.cpp                           # IsVector
  src/draw/TextBuiltins.cpp                                    # Real
  src/draw/TextDraw.cpp                                        # DrawAlpha
  src/draw/TextureGroupDef.cpp                                 # RegisterFunctions, hooks
  src/draw/TileMasks.cpp                                       # WalkLine
  src/draw/VectorSpriteDraw.cpp                                # kDegToRad
  src/ds/BufferBuiltins.cpp                                    # hooks
  src/ds/BufferData.cpp                                        # kMaxBlock
  src/ds/DSGridRegion.cpp                                      # GridArg
  src/ds/DSMap.cpp                                             # IsMarked
  src/ds/DSPriority.cpp                                        # ReleaseCells
  src/ds/DSResources.cpp                                       # Counts
  src/ds/DSSequence.cpp                                        # ReleaseCells
  src/ds/SecureMap.cpp                                         # SetMapRef
  src/ds/ValueRecords.cpp                                      # ReadArray
  src/effects/EffectInfo.cpp                                   # Text
  src/effects/FilterHost.cpp                                   # RoomEnd
  src/flex/Flex.cpp                                            # RoomStart
  src/flex/FlexPanelMeasure.cpp                                # Member
  src/flex/UILRLoad.cpp                                        # ApplyLength
  src/flex/engine/FlexContainer.cpp                            # kColumn, kRow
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
  src/input/GestureBuiltins.cpp                                # Real
  src/input/Gestures.cpp                                       # kDegrees
  src/input/InputBuiltins.cpp                                  # kFunctions
  src/input/InputRecording.cpp                                 # kSystemEvent
  src/layers/GuiSize.cpp                                       # GuiSize
  src/layers/LayerDraw.cpp                                     # Deactivated
  src/layers/LayerOps.cpp                                      # BoundInstance
  src/layers/LayerRoom.cpp                                     # Bind, CopyText, hooks, kLayerFlags
  src/layers/LayerScripts.cpp                                  # HoldsObject, IsMethod
  src/layers/RoomInfo.cpp                                      # AddLayer
  src/layers/SurfaceBuiltins.cpp                               # Colour
  src/layers/TileBuiltins.cpp                                  # Find, kCount
  src/layers/TilemapBuiltins.cpp                               # Find, kCount
  src/layers/TilemapCollision.cpp                              # Find
  src/net/HttpRequest.cpp                                      # Start
  src/net/HttpSession.cpp                                      # Fail
  src/net/HttpTransfer.cpp                                     # Fail, Run
  src/net/NetworkBuiltins.cpp                                  # Refused
  src/net/SocketServer.cpp                                     # kDatagramGrowth
  src/net/WallpaperConfig.cpp                                  # Text
  src/net/WallpaperLink.cpp                                    # hooks
  src/net/WebSocketFrames.cpp                                  # JoinKept
  src/os/ExitFolder.cpp                                        # kSignals
  src/os/X11Desktop.cpp                                        # Xlib's macros (Bool, None, Status) would reach the files after it
  src/os/X11Pointer.cpp                                        # Xlib's macros (Bool, None, Status) would reach the files after it
  src/particles/ParticleEmit.cpp                               # Unit
  src/particles/ParticleType.cpp                               # g_lastSerial, g_types
  src/particles/ParticleTypeBuiltins.cpp                       # Entry, kFunctions
  src/particles/ParticleUpdate.cpp                             # Triangle, kRadiansPerDegree, kTwoToMinus32
  src/particles/Particles.cpp                                  # AssetExists, SystemExists, TypeExists
  src/physics/PhysicsBodyBuiltins.cpp                          # kPi
  src/physics/PhysicsJoint.cpp                                 # kPi
  src/physics/PhysicsJointBuiltins.cpp                         # RoomWorld, kNoWorld, kPi
  src/physics/PhysicsWorld.cpp                                 # kPi
  src/physics/PhysicsWorldBuiltins.cpp                         # RoomWorld
  src/physics/engine/CollidePolygon.cpp                        # kAbsoluteTolerance, kRelativeTolerance
  src/physics/engine/RevoluteJoint.cpp                         # kEqualLimitsWidth
  src/platform/Csv.cpp                                         # kFunctions
  src/platform/Dialogs.cpp                                     # kFunctions
  src/platform/DisplayBuiltins.cpp                             # kFunctions
  src/platform/ExtensionBuiltins.cpp                           # SetReal, kFunctions
  src/platform/ExternalFunctions.cpp                           # SlotOf
  src/platform/FileSlots.cpp                                   # ReadFile, kFunctions
  src/platform/FileSystemBuiltins.cpp                          # kFunctions
  src/platform/Files.cpp                                       # Absolute
  src/platform/GamepadBuiltins.cpp                             # Real, kFunctions
  src/platform/Highscore.cpp                                   # SavePath, Text, kFunctions
  src/platform/IniBuiltins.cpp                                 # kFunctions
  src/platform/LibraryDiagnose.cpp                             # Read
  src/platform/PlatformRegistry.cpp                            # SetReal
  src/platform/Window.cpp                                      # Dispatch
  src/platform/WindowControl.cpp                               # ClientSize, kFunctions, kResetFrames
  src/platform/ZipBuiltins.cpp                                 # kFunctions
  src/rollback/RollbackBuiltins.cpp                            # SetBool
  src/rollback/RollbackFrame.cpp                               # G
  src/rollback/RollbackPlayers.cpp                             # G
  src/rollback/RollbackPrefs.cpp                               # G
  src/rollback/RollbackVariables.cpp                           # InstallVariables, kOwn
  src/rollback/StateDiff.cpp                                   # Release
  src/sequences/AnimCurveLoad.cpp                              # kPointBytes
  src/sequences/KeyframeDataScript.cpp                         # NativePropertyDef, Self
  src/sequences/KeyframeStore.cpp                              # Self
  src/sequences/LayerSequenceBuiltins.cpp                      # SetBool, kSequence
  src/sequences/SequenceAudio.cpp                              # BusOf
  src/sequences/SequenceBuiltins.cpp                           # Count
  src/sequences/SequenceDrawTracks.cpp                         # Within
  src/sequences/SequenceEvalNodeScript.cpp                     # Self
  src/sequences/SequenceEvaluate.cpp                           # IsParameterTrack, Within
  src/sequences/SequenceInstanceScript.cpp                     # GetActiveTracks, GetSequence, Self, g_prototype, kProperties
  src/sequences/SequenceScript.cpp                             # GetNumber, Self, g_prototype, kEventMembers, kProperties
  src/sequences/TrackLoad.cpp                                  # kKeyframeHeaderBytes, kTrackBytes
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
  src/startup/Path.cpp                                         # g_paths
  src/startup/PathBuiltins.cpp                                 # Real
  src/startup/ScriptBuiltins.cpp                               # Real
  src/startup/Scripts.cpp                                      # g_hooks
  src/startup/TagBuiltins.cpp                                  # Real
  src/startup/Tags.cpp                                         # LoadEntry
  src/startup/Tileset.cpp                                      # FreeSlot, LoadEntry
  src/startup/TilesetBuiltins.cpp                              # Real
  src/startup/Timeline.cpp                                     # LoadEntry, g_hooks
  src/startup/TimelineBuiltins.cpp                             # CheckedIndex, Real
  src/stdlib/ArrayFunctional.cpp                               # kEntries
  src/stdlib/Json.cpp                                          # SetText
  src/stdlib/Maths.cpp                                         # Entry
  src/stdlib/StringBuiltins.cpp                                # IsDigit, kEntries
  src/stdlib/StringSplitJoin.cpp                               # kEntries
  src/stdlib/ValueToText.cpp                                   # kInitialTextBytes
  src/vm/ArgGetters.cpp                                        # IsMethod
  src/vm/Arithmetic.cpp                                        # Formatted
  src/vm/ArrayElements.cpp                                     # ClearCell
  src/vm/ArrayOps.cpp                                          # SelfObject
  src/vm/BuiltinGlobalsBasic.cpp                               # SetNumber, kOwn
  src/vm/Compare.cpp                                           # uint8_t
  src/vm/HandlerPrep.cpp                                       # map
  src/vm/InterpreterDebug.cpp                                  # ReadWord
  src/vm/Listing.cpp                                           # Hash, Same
  src/vm/MethodBuiltins.cpp                                    # Bind
  src/vm/Methods.cpp                                           # cache
  src/vm/RegisterLoop.cpp                                      # kLabels
  src/vm/StructBuiltins.cpp                                    # IsInstance
  src/vm/StructClone.cpp                                       # kNoIndex
  src/vm/Superinstructions.cpp                                 # WordAt
  src/world/ActivationBuiltins.cpp                             # kFunctions
  src/world/EffectHooks.cpp                                    # hooks
  src/world/EventBuiltins.cpp                                  # AsObject, g_hooks
  src/world/EventLists.cpp                                     # kNone (an enumerator elsewhere)
  src/world/FrameLoop.cpp                                      # hooks
  src/world/FrameSpans.cpp                                     # g_hooks
  src/world/GameChange.cpp                                     # g_hooks
  src/world/GameFrame.cpp                                      # hooks
  src/world/GameSave.cpp                                       # g_hooks
  src/world/GeometryBuiltins.cpp                               # Normalised, kFunctions
  src/world/Instance.cpp                                       # Append
  src/world/InstanceBuiltins.cpp                               # g_hooks
  src/world/InstanceGeometry.cpp                               # Box
  src/world/InstanceImageVariables.cpp                         # kOwn
  src/world/InstanceSave.cpp                                   # kHoldingFlags
  src/world/InstanceTable.cpp                                  # Unlink
  src/world/InstanceVariables.cpp                              # kOwn
  src/world/Motion.cpp                                         # kPi
  src/world/MotionBuiltins.cpp                                 # IsInstance, RefKindOf, Snapped, kPi
  src/world/MotionPlanning.cpp                                 # kPi
  src/world/MotionPlanningBuiltins.cpp                         # SetBool, kFunctions
  src/world/ObjectResourceBuiltins.cpp                         # SetFlag
  src/world/OverlayCalls.cpp                                   # g_queue
  src/world/PositionBuiltins.cpp                               # IsInstance, RefKindOf, kRefKindTilemap
  src/world/RoomBuiltins.cpp                                   # SetRef (an overload of another file's)
  src/world/RoomLoad.cpp                                       # ReadF32
  src/world/TimelineStep.cpp                                   # ObjectName
  src/world/UILayerHooks.cpp                                   # hooks
  tools/audio-fixtures/AudioFixtures.cpp                       # Put
  tools/builder/DebugInfoWriter.cpp                            # Put
  tools/builder/Description.cpp                                # Number
  tools/builder/FlexStructFuzz.cpp                             # Bytes, Value
  tools/builder/FontFuzz.cpp                                   # base
  tools/builder/FontWriter.cpp                                 # Glyph, Text, Value
  tools/builder/GameSaveFuzz.cpp                               # g_size
  tools/builder/LayerBuiltinsFuzz.cpp                          # Setup
  tools/builder/LoadCheck.cpp                                  # Setup, done
  tools/builder/ObjtFuzz.cpp                                   # base
  tools/builder/ParticleBuiltinsFuzz.cpp                       # Bytes, kBuiltins
  tools/builder/ParticleDirectives.cpp                         # Int
  tools/builder/PhysicsFixtureFuzz.cpp                         # Bytes
  tools/builder/PhysicsJointsFuzz.cpp                          # Bytes, kBuiltins
  tools/builder/RoomDirectives.cpp                             # Int
  tools/builder/RoomFuzz.cpp                                   # Base, Seed, base
  tools/builder/RoomLayersFuzz.cpp                             # Bits, Layer
  tools/builder/SequenceFuzz.cpp                               # Track
  tools/builder/SkeletonFuzz.cpp                               # Word
  tools/builder/SoundWriters.cpp                               # Put
  tools/builder/TextureChunks.cpp                              # Put, Set
  tools/builder/TextureGroupWriter.cpp                         # Numbers, Put, Set
  tools/builder/TilemapDrawFuzz.cpp                            # Seed
  tools/builder/UIDirectives.cpp                               # F, I
  tools/builder/UILRFuzz.cpp                                   # SeedMaker
  tools/builder/VectorFuzz.cpp                                 # LoadFile, Setup, Shape, SpriteGame, done
  tools/builder/VertexScriptFuzz.cpp                           # Sound
)
