// What a user might write instead of the utility: a Windows Script Host script that makes
// the same two links. Wine's WScript.Shell does not know SpecialFolders("Programs") and
// cscript then ends silently, so the Programs folder is composed from APPDATA; read through
// Environment, as Wine's ExpandEnvironmentStrings returns its text with a zero character at
// the end, which cuts whatever is appended to it.
var shell = WScript.CreateObject("WScript.Shell");
var files = WScript.CreateObject("Scripting.FileSystemObject");
var target = shell.RegRead("HKCU\\Software\\Quilmora\\Tessaven\\InstallPath") + "\\Ravok.exe";

function saveLink(path) {
    var link = shell.CreateShortcut(path);
    link.TargetPath = target;
    link.Description = "Tessaven";
    link.IconLocation = target + ",0";
    link.Save();
}

function makeFolder(path) {
    if (!files.FolderExists(path))
        files.CreateFolder(path);
}

saveLink(shell.SpecialFolders("Desktop") + "\\Tessaven.lnk");
var programs = shell.Environment("PROCESS")("APPDATA") + "\\Microsoft\\Windows\\Start Menu\\Programs";
makeFolder(programs + "\\Quilmora");
makeFolder(programs + "\\Quilmora\\Tessaven");
saveLink(programs + "\\Quilmora\\Tessaven\\Tessaven.lnk");
