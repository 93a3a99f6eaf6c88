@echo off
rem Runs every test program of this kit, each within a time limit (300 s, or the number of
rem seconds given), and writes results\junit.xml. Needs nothing but Windows. The tests change the
rem user's Tessaven links, the product's registry key and the shell folders, and use C:\tests:
rem the runner sets the user's state aside first, with a journal of it in saved-user-state\, and
rem gives it back at the end, after Ctrl+C, or at the next run when a run was ended by force.
rem   run-tests.cmd [SECONDS | --restore]
setlocal
"%~dp0tests\kit_runner.exe" %*
exit /b %errorlevel%
