; What a user might write instead of the utility: an NSIS installer that makes the same two
; links, with no pages, for the current user.
Name "Tessaven"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent
SetCompressor /SOLID lzma

Section
  SetShellVarContext current
  ReadRegStr $INSTDIR HKCU "Software\Quilmora\Tessaven" "InstallPath"
  CreateShortCut "$DESKTOP\Tessaven.lnk" "$INSTDIR\Ravok.exe" "" "$INSTDIR\Ravok.exe" 0
  CreateDirectory "$SMPROGRAMS\Quilmora\Tessaven"
  CreateShortCut "$SMPROGRAMS\Quilmora\Tessaven\Tessaven.lnk" "$INSTDIR\Ravok.exe" "" "$INSTDIR\Ravok.exe" 0
SectionEnd
