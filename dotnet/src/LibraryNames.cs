// SPDX-License-Identifier: MIT
// DllImport("Varnelo") finds Varnelo.dll on Windows by itself, but on Linux
// the runtime looks for libVarnelo.so, which only the -dev package installs;
// the library's own name is libVarnelo.so.1 (libVarnelo.dylib on macOS).
// Mono maps the names in Varnelo.Net.dll.config; .NET Core 3 and later take a
// resolver, registered here through reflection because .NET Standard 2.0
// has no NativeLibrary.
using System;
using System.Reflection;
using System.Runtime.InteropServices;

namespace Varnelo
{
    internal static class LibraryNames
    {
        static readonly object Lock = new object();
        static bool registered;
        static MethodInfo tryLoad;

        internal static void Register()
        {
            lock (Lock)
            {
                if (registered) return;
                registered = true;
                var nativeLibrary = Type.GetType("System.Runtime.InteropServices.NativeLibrary", false);
                var resolverType = Type.GetType("System.Runtime.InteropServices.DllImportResolver", false);
                if (nativeLibrary == null || resolverType == null) return;
                tryLoad = nativeLibrary.GetMethod("TryLoad", new[] {
                    typeof(string), typeof(Assembly), typeof(DllImportSearchPath?), typeof(IntPtr).MakeByRefType()
                });
                var set = nativeLibrary.GetMethod("SetDllImportResolver");
                if (tryLoad == null || set == null) return;
                var resolver = Delegate.CreateDelegate(resolverType, typeof(LibraryNames).GetMethod(
                    "Resolve", BindingFlags.NonPublic | BindingFlags.Static));
                set.Invoke(null, new object[] { typeof(LibraryNames).Assembly, resolver });
            }
        }

        // Unknown names and Windows go the runtime's own way (IntPtr.Zero).
        static IntPtr Resolve(string name, Assembly assembly, DllImportSearchPath? searchPath)
        {
            if (Environment.OSVersion.Platform != PlatformID.Unix &&
                Environment.OSVersion.Platform != PlatformID.MacOSX)
                return IntPtr.Zero;
            if (name != Native.Library && name != NativeBulk.Library) return IntPtr.Zero;
            foreach (var file in new[] { "lib" + name + ".so.1", "lib" + name + ".dylib" })
            {
                var args = new object[] { file, assembly, searchPath, IntPtr.Zero };
                if ((bool)tryLoad.Invoke(null, args)) return (IntPtr)args[3];
            }
            return IntPtr.Zero;
        }
    }
}
