@echo off
rem Runs every test program of this kit, each within a time limit (300 s, or the number of
rem seconds given), and writes results\junit.xml. Needs nothing but Windows. The tests change the
rem user's Tessaven links, the product's registry key and the shell folders, and use C:\tests:
rem the runner sets the user's state aside first and puts it back at the end.
rem   run-tests.cmd [SECONDS]
setlocal
if "%~1"=="" (
  "%~dp0tests\kit_runner.exe"
) else (
  "%~dp0tests\kit_runner.exe" --time-limit %1
)
exit /b %errorlevel%
